// The run's private temporary directory: decoded forms of compressed
// products (JPEG 2000 outputs) are written there and read back from there,
// never into a directory the user keeps files in, and two copies of the
// program never meet in it.
#ifndef KY_TEMP_DIR_H
#define KY_TEMP_DIR_H

// The directory's path (no trailing "/"): made on the first call with
// mode 0700 under TMPDIR (else /tmp), named "quorvel-<pid>-XXXXXX", and
// removed with its contents when the program exits or is ended by SIGINT,
// SIGTERM or SIGHUP (unless the program handles or ignores that signal
// itself).  Null, with ky_errno and error_string set, when it cannot be
// made.  The text stays valid until exit.
const char* KyPrivateTempDir(void);

// The directory's path when an earlier call made it, else null; never makes
// it.  For readers that only look for what a decoder has written.
const char* KyPrivateTempDirIfMade(void);

// Removes the private directories that runs no longer alive left under
// TMPDIR (else /tmp): only directories (never links) of this user named as
// above whose pid is gone.  Returns how many were removed.
int KyRemoveStaleTempDirs(void);

// The process `pid` (0: none) writes into the private directory on this
// run's behalf (a decode program): at exit or on a termination signal it is
// killed, and its end awaited, before the directory goes, so that nothing
// writes there after.
void KyBindProcessToTempDir(long pid);

// The pid of the run whose private directory `dir` is (by the name of its
// last component, as above), else 0.
long KyTempDirOwner(const char* dir);

// Removes the directory `dir` with its contents, when it is a real
// directory (not a link) owned by this user; links inside are removed, never
// followed.  System calls only: safe in a signal handler.
void KyRemoveDirNow(const char* dir);

#endif
