/*
 * tagrove3.h - the ODL label library.
 *
 * A PDS label is parsed into a tree of object nodes (ROOT, OBJECT, GROUP),
 * each holding an ordered list of keyword nodes with their raw value text.
 * The library builds, searches, edits, prints and frees such trees, resolves
 * pointer keywords to files and start locations, expands included structure
 * and catalog files, classifies value types, and carries the zero-filling
 * allocator (KyMalloc/KyFree/KyRealloc) that every part of Quorvel uses for
 * memory that crosses a library boundary.
 *
 * Plain C structures and functions, usable from C and C++.  The library keeps
 * its error number and message settings in process-wide globals and is not
 * reentrant: call it from one thread.
 *
 * Conventions: text results that are "new" are KyMalloc blocks the caller
 * frees with KyFree; every other text result points into a node or into the
 * caller's own text and must not be freed.  A null node argument sets
 * odl_errno to ODL_ERR_NULL_ARGUMENT and the call returns null (or 0).
 * Running out of memory while copying text or making a node prints
 * "I'm out of memory and I can't get up!" and ends the program (status 1).
 */
#ifndef QUORVEL_TAGROVE3_H
#define QUORVEL_TAGROVE3_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#define ODL_NORETURN [[noreturn]]
#else
#define ODL_NORETURN _Noreturn
#endif

/* ------------------------------------------------------------------------ */
/* Tree model                                                                */
/* ------------------------------------------------------------------------ */

struct Keyword_Structure;

/* One node per ROOT, OBJECT or GROUP statement.  The class, name and value
 * texts and non-empty comments are private KyMalloc copies owned by the node
 * (or null).  file_name is one copy shared by the nodes read from the same
 * file, and every empty comment is one shared empty text: change those
 * fields through their setters, and never free them yourself. */
typedef struct Object_Structure {
    char* class_name;      /* class after OBJECT = / GROUP =; "ROOT" for the root */
    char* pre_comment;     /* comment and blank lines before the statement (CR LF joined) */
    char* line_comment;    /* comment on the statement's own (last) line */
    char* post_comment;    /* comment lines before END_OBJECT / END_GROUP */
    char* end_comment;     /* comment on the END_OBJECT / END_GROUP line */
    char* file_name;       /* label file the statement was read from */
    void* appl1;           /* the application's; never read or freed by the library */
    void* appl2;           /* the application's; never read or freed by the library */
    unsigned short is_a_group;   /* 1 for GROUP, 0 for OBJECT and the root */
    unsigned long level;         /* depth: root 0, its children 1, ... */
    unsigned long line_number;   /* line of the statement in its file (root 0) */
    unsigned long child_count;   /* stored count kept by the parser and includes;
                                    editing does not change it */
    struct Object_Structure* parent;
    struct Object_Structure* left_sibling;
    struct Object_Structure* right_sibling;
    struct Object_Structure* first_child;
    struct Object_Structure* last_child;
    struct Keyword_Structure* first_keyword;
    struct Keyword_Structure* last_keyword;
} OBJDESC;

typedef OBJDESC* ODLTREE;

/* One node per keyword statement. */
typedef struct Keyword_Structure {
    char* name;            /* as written; a leading '^' marks a pointer */
    char* file_name;       /* label file the statement was read from */
    char* value;           /* raw value text after '=', leading blanks removed */
    unsigned long size;    /* strlen(value), 0 without value */
    char* pre_comment;     /* comment and blank lines before the statement */
    char* line_comment;    /* comment on the statement's (last) line */
    void* appl1;           /* the application's */
    void* appl2;           /* the application's */
    unsigned short is_a_pointer;  /* name begins with '^' */
    unsigned short is_a_list;     /* value begins with '{' or '(' */
    unsigned long line_number;
    struct Object_Structure* parent;
    struct Keyword_Structure* left_sibling;
    struct Keyword_Structure* right_sibling;
} KEYWORD;

/* Option mask of the label readers and the printer. */
typedef unsigned short MASK;
#define ODL_EXPAND_STRUCTURE 1 /* expand ^*STRUCTURE pointers */
#define ODL_EXPAND_CATALOG   2 /* expand ^*CATALOG pointers */
#define ODL_NOEND            4 /* printer: do not write the closing END line */

/* Search scopes (OdlFindObjDesc, OdlFindKwd, OdlNextKwd, OdlNextObjDesc).
 * The start object is always tested first; then: */
#define ODL_SCOPE_SUBTREE     0 /* its subtree in pre-order */
#define ODL_SCOPE_TO_END      1 /* everything after it in pre-order to the tree's end */
#define ODL_SCOPE_CHILDREN    2 /* its direct children */
#define ODL_SCOPE_SIBLINGS    3 /* its right siblings, nearest first */
#define ODL_SCOPE_THIS_OBJECT 4 /* nothing further */
/* Any other scope value searches like ODL_SCOPE_TO_END. */

/* Value data types (OdlDataType, OdlTypeString). */
#define ODL_UNKNOWN   0
#define ODL_INTEGER   1
#define ODL_REAL      2
#define ODL_SYMBOL    3
#define ODL_TEXT      4
#define ODL_DATE      5
#define ODL_DATE_TIME 6
#define ODL_SEQUENCE  7
#define ODL_SET       8

/* odl_errno codes. */
#define ODL_ERR_NULL_ARGUMENT   1   /* a required node or text was null */
#define ODL_ERR_NO_PARENT       10  /* paste beside an object without parent */
#define ODL_ERR_NO_MEMORY       50  /* no memory for a node (program ends) */
#define ODL_ERR_FILE            200 /* file cannot be opened/found, start past end */
#define ODL_ERR_END_OBJECT      300 /* END_OBJECT problems */
#define ODL_ERR_END_MISSING     301 /* END statement missing */
#define ODL_ERR_EMPTY_LABEL     302 /* label holds no line */
#define ODL_ERR_LIST_BRACKETS   303 /* value list bracket problems */
#define ODL_ERR_QUOTES          304 /* quote and underscore problems */
#define ODL_ERR_UNDERSCORES     305 /* several underscores in a row */
#define ODL_ERR_DATA_TYPE       306 /* value of undeterminable data type */
#define ODL_ERR_UNITS           307 /* units expression problems */
#define ODL_ERR_IDENTIFIER      308 /* identifier problems */
#define ODL_ERR_KEYWORD         309 /* keyword statement problems */
#define ODL_ERR_OBJECT          310 /* OBJECT statement problems */
#define ODL_ERR_VALUE_TYPE      311 /* value unclassifiable or type code out of range */

/* Shared singly linked list of texts; every node and text is a KyMalloc
 * block that the receiver frees with KyFree. */
#ifndef QUORVEL_CV_STRING_LIST_DEFINED
#define QUORVEL_CV_STRING_LIST_DEFINED
typedef struct cv_string_list {
    char* text;
    struct cv_string_list* next;
} CV_STRING_LIST;
#endif

/* Process-wide state. */
extern int odl_errno;                /* last problem noticed; never cleared by the library */
extern long odl_message_count;       /* syntax messages of the current parse (also when suppressed) */
extern short odl_suppress_messages;  /* nonzero: messages and listings are not written */
extern const char* const pathSep;    /* "/" */
extern const char* const newline;    /* "\r\n", the line end the library writes */

/* ------------------------------------------------------------------------ */
/* Shared allocator                                                          */
/* ------------------------------------------------------------------------ */

/* A new zero-filled block of `bytes` bytes; null for bytes <= 0 or when
 * memory is short (KyMalloc itself reports nothing). */
char* KyMalloc(long bytes);
/* Gives a block back; null is ignored. */
void KyFree(void* ptr);
/* Resizes a block (contents kept up to the smaller size; a grown tail is not
 * cleared).  `old_size` is not used.  Null when old_ptr is null, bytes <= 0
 * or memory is short; old_ptr then stays valid and unchanged. */
char* KyRealloc(void* old_ptr, long old_size, long bytes);

/* Sets odl_errno to 50, prints "I'm out of memory and I can't get up!" on
 * the standard output and exits with status 1.  For callers that treat a
 * null KyMalloc as fatal. */
ODL_NORETURN void OdlOutOfMemory(void);
/* KyMalloc copy of `text` (null stays null); out of memory ends the program. */
char* OdlDupText(const char* text);

/* ------------------------------------------------------------------------ */
/* Message hook                                                              */
/* ------------------------------------------------------------------------ */

/* Notes and errors meant for a message box the user dismisses (an include
 * file not found, and the object access library's notes and errors) go
 * through one settable hook.  The default writes the text and a line end to
 * the standard error stream.  `title` is null for the library's own
 * messages. */
#define ODL_MESSAGE_NOTE    0
#define ODL_MESSAGE_ERROR   1
#define ODL_MESSAGE_WARNING 2
typedef void (*OdlMessageHook)(int kind, const char* title, const char* text);

/* Installs `hook` (null: the default) and returns the previous hook. */
OdlMessageHook OdlSetMessageHook(OdlMessageHook hook);
/* Hands `text` (null: nothing happens) to the current hook. */
void OdlPostMessage(int kind, const char* text);

/* ------------------------------------------------------------------------ */
/* Nodes: construction, copies, freeing, fields                              */
/* ------------------------------------------------------------------------ */

/* New unattached object with copies of the six texts (null stays null),
 * level and child_count 0, all links and appl pointers null. */
OBJDESC* OdlNewObjDesc(const char* object_class, const char* pre_comment,
                       const char* line_comment, const char* post_comment,
                       const char* end_comment, const char* file_name,
                       short is_a_group, long line_number);
/* New unattached keyword with copies of the five texts; is_a_pointer,
 * is_a_list and size derived from name and value. */
KEYWORD* OdlNewKwd(const char* keyword_name, const char* value_text,
                   const char* pre_comment, const char* line_comment,
                   const char* file_name, long line_number);
/* Unattached copy of one object's own fields: no keywords, no children,
 * level 0.  Null object: null. */
OBJDESC* OdlCopyObjDesc(OBJDESC* object);
/* Unattached copy of one keyword.  Null keyword: null. */
KEYWORD* OdlCopyKwd(KEYWORD* keyword);

/* Frees `object`, its subtree and all of its right siblings with theirs,
 * without unlinking anything from the parent: free a lone subtree after
 * OdlCutObjDesc, a whole tree from its root.  Returns null. */
OBJDESC* OdlFreeTree(OBJDESC* object);
/* Frees every keyword of `object` and empties its list.  Returns null. */
KEYWORD* OdlFreeAllKwds(OBJDESC* object);
/* Frees one keyword without unlinking it and returns its former right
 * sibling, so a whole list is freed by calls from its first member. */
KEYWORD* OdlFreeKwd(KEYWORD* keyword);

/* Field accessors: the field itself, not a copy. */
char* OdlGetObjDescClassName(OBJDESC* object);
char* OdlGetObjPreComment(OBJDESC* object);
char* OdlGetObjLineComment(OBJDESC* object);
char* OdlGetObjPostComment(OBJDESC* object);
char* OdlGetObjEndComment(OBJDESC* object);
char* OdlGetObjFilename(OBJDESC* object);
void OdlGetObjComments(OBJDESC* object, char** pre_comment, char** line_comment,
                       char** post_comment, char** end_comment);
OBJDESC* OdlGetObjDescParent(OBJDESC* object);
char* OdlGetKwdName(KEYWORD* keyword);
char* OdlGetKwdValue(KEYWORD* keyword);
char* OdlGetKwdPreComment(KEYWORD* keyword);
char* OdlGetKwdLineComment(KEYWORD* keyword);
char* OdlGetKwdFilename(KEYWORD* keyword);
KEYWORD* OdlGetFirstKwd(OBJDESC* object);
KEYWORD* OdlGetNextKwd(KEYWORD* keyword);

/* Setters: store a copy of `text` (null clears); passing the node's own
 * current text is safe. */
void OdlSetObjPreComment(OBJDESC* object, const char* text);
void OdlSetObjLineComment(OBJDESC* object, const char* text);
void OdlSetObjPostComment(OBJDESC* object, const char* text);
void OdlSetObjEndComment(OBJDESC* object, const char* text);
void OdlSetObjFilename(OBJDESC* object, const char* text);
void OdlSetObjComments(OBJDESC* object, const char* pre_comment,
                       const char* line_comment, const char* post_comment,
                       const char* end_comment);
void OdlSetKwdPreComment(KEYWORD* keyword, const char* text);
void OdlSetKwdLineComment(KEYWORD* keyword, const char* text);
void OdlSetKwdFilename(KEYWORD* keyword, const char* text);

/* ------------------------------------------------------------------------ */
/* Navigation, search and editing                                            */
/* ------------------------------------------------------------------------ */

/* Next object in pre-order that does not climb to a level <= root_level. */
OBJDESC* OdlTraverseTree(OBJDESC* curr_object, unsigned long root_level);
/* Next candidate of a search in `*search_scope` (scope 2 turns into 3). */
OBJDESC* OdlNextObjDesc(OBJDESC* object, unsigned long root_level,
                        unsigned short* search_scope);
/* 1 when `plain_text` matches the pattern ('*' = any run), else 0;
 * case-sensitive.  A null text or pattern does not match. */
int OdlWildCardCompare(const char* wildcard_text, const char* plain_text);

/* First (position 0 or 1) or position-th object in the scope whose class
 * matches `object_class` (null: any) and, when given, whose own first
 * keyword matching `keyword_name` has a value matching `keyword_value`. */
OBJDESC* OdlFindObjDesc(OBJDESC* start_object, const char* object_class,
                        const char* keyword_name, const char* keyword_value,
                        unsigned long object_position, unsigned short search_scope);
/* First or position-th keyword, over the scope's objects in order, whose
 * name and value match (null patterns match anything). */
KEYWORD* OdlFindKwd(OBJDESC* start_object, const char* keyword_name,
                    const char* keyword_value, unsigned long keyword_position,
                    unsigned short search_scope);
/* The same search started at a keyword (itself included). */
KEYWORD* OdlNextKwd(KEYWORD* start_keyword, const char* keyword_name,
                    const char* keyword_value, unsigned long keyword_position,
                    unsigned short search_scope);

/* Unlinks an object with its subtree; an object without parent is
 * returned unchanged. */
OBJDESC* OdlCutObjDesc(OBJDESC* object);
/* Appends `new_object` as the last child of `parent_object`, sets levels. */
OBJDESC* OdlPasteObjDesc(OBJDESC* new_object, OBJDESC* parent_object);
/* Links `new_object` in just before / after `old_object` under its parent;
 * an old object without parent: odl_errno 10, null. */
OBJDESC* OdlPasteObjDescBefore(OBJDESC* new_object, OBJDESC* old_object);
OBJDESC* OdlPasteObjDescAfter(OBJDESC* new_object, OBJDESC* old_object);
/* Sets `level` of the object and its subtree from the parent links. */
OBJDESC* OdlAdjustObjDescLevel(OBJDESC* object);

KEYWORD* OdlCutKwd(KEYWORD* keyword);
KEYWORD* OdlPasteKwd(KEYWORD* keyword, OBJDESC* object);
KEYWORD* OdlPasteKwdBefore(KEYWORD* new_keyword, KEYWORD* old_keyword);
KEYWORD* OdlPasteKwdAfter(KEYWORD* new_keyword, KEYWORD* old_keyword);

/* Direct children counted along the child list. */
unsigned long OdlGetObjDescChildCount(OBJDESC* object);
/* Ancestors counted along the parent links. */
unsigned long OdlGetObjDescLevel(OBJDESC* object);
/* Value of the object's own PDS_VERSION_ID, else ODL_VERSION_NUMBER, else
 * ODL_VERSION_ID; null when none. */
char* OdlGetLabelVersion(OBJDESC* object);
/* New text: the units "<...>" of the value, upper case; null without '<'. */
char* OdlGetKwdUnit(KEYWORD* keyword);
/* New flat list of the value's elements; null without elements. */
CV_STRING_LIST* OdlGetAllKwdValues(KEYWORD* keyword);

/* Word and list-element scanners: pointers into `text`, never copies.  A
 * word character is a byte from 33 to 126. */
char* OdlFirstWord(char* text);
char* OdlNextWord(char* text);
char* OdlValueStart(char* text);
char* OdlValueEnd(char* text);
char* OdlValueRowStart(char* text);
char* OdlValueRowEnd(char* text);

/* ------------------------------------------------------------------------ */
/* Parser and syntax messages                                                */
/* ------------------------------------------------------------------------ */

/* Parses label text from `label_str`, else `label_fptr` (from its current
 * position, not closed), else the file `label_fname`.  Returns the ROOT
 * object (the caller frees it with OdlFreeTree) or null. */
OBJDESC* OdlParseFile(const char* label_fname, FILE* label_fptr, char* label_str,
                      const char* message_fname, FILE* message_fptr,
                      unsigned short suppress_messages, unsigned short suppress_metrics,
                      unsigned short suppress_hierarchy,
                      unsigned short ignore_missing_end);
/* The message stream: message_fptr when given; the standard output when no
 * name is given or messages are suppressed; else message_fname opened for
 * appending (the caller closes it).  An unopenable file gives odl_errno 200,
 * a line-0 message and the standard output. */
FILE* OdlOpenMessageFile(const char* message_fname, FILE* message_fptr);
/* Issues one syntax message " Line %d -- text" (no prefix for line 0),
 * wrapped at 75 columns; counted in odl_message_count even when messages are
 * suppressed.  Returns 0. */
int OdlPrintMessage(const char* message_fname, FILE* message_fptr,
                    long line_number, const char* text);
/* Writes `text` as it is (no line end added) unless messages are
 * suppressed.  Returns 0. */
int OdlPrintLine(const char* message_fname, FILE* message_fptr, const char* text);
/* One line per object of the subtree: line number, level, NAME, class. */
void OdlPrintHierarchy(OBJDESC* object, const char* message_fname, FILE* message_fptr);
/* 1 when a statement's value is complete: brackets of a list balance, quotes
 * of a text pair up; any other value is complete at once. */
int CheckBalance(char* text);
/* Adds the net '{' - '}' and '(' - ')' counts of `text` to the two
 * accumulators; 1 when both are then 0. */
int OdlNestingLevel(char* text, long* brace_nesting, long* paren_nesting);

/* ------------------------------------------------------------------------ */
/* Label readers, pointers, file lookup, includes                            */
/* ------------------------------------------------------------------------ */

/* New text: the file a pointer names (a quoted name, else the keyword's own
 * file_name; null when it has none); start location (counted from 1; 0 for a
 * bare word or a negative number, which name no place) and type (0 records,
 * 1 bytes) through the out-arguments. */
char* OdlGetFileName(KEYWORD* keyword, unsigned long* start_location,
                     unsigned short* start_location_type);
/* New text: a path under which `filename` opens, searched as PDS volumes
 * lay files out: beside the label, then (with expand_type) in the LABEL or
 * CATALOG directories above it, and last as written (from the working
 * directory); null with odl_errno 200. */
char* OdlGetFileSpec(const char* filename, const char* label_spec,
                     const char* expand_type);
/* New text: the first of vol_dir/filename, its lower-case name, and both
 * with ";1" appended that is present and not a directory; null when none
 * is.  Presence is asked of the file system alone: nothing is opened, so a
 * FIFO without a writer cannot block the question. */
char* OdlCheckFileSpec(const char* vol_dir, const char* filename);
/* Opens `path` for reading with `mode` ("r" or "rb") when it is a regular
 * file: the one door through which labels and data are read.  Anything else
 * -- a FIFO, a device such as /dev/zero, a socket, a directory -- is refused
 * at once, without waiting for a writer and without reading a byte (a
 * device has no end, and a FIFO may never be written): null, with errno
 * EINVAL, or the error of the failed open. */
FILE* OdlOpenRegularFile(const char* path, const char* mode);
/* What `path` is when it is present but not a regular file: static text
 * such as "a FIFO", "a character device", "a directory"; null when it is a
 * regular file or is not there. */
const char* OdlNonRegularKind(const char* path);
/* New text: the parent of a directory path, ending in '/'; null when it has
 * none. */
char* OdlGetParentDir(const char* dir);
/* Pointer into `path` just after its last backslash, else its last '/'. */
char* OdlExtractFilename(char* path);
/* Open stream positioned at the start location (the caller closes it);
 * null with odl_errno 200 when the file cannot be opened, the start is 0 or
 * lies past the end of the file. */
FILE* OdlLocateStart(const char* filespec, unsigned long start_location,
                     unsigned short start_location_type);

/* Parses a label file (lines of any length; a missing END reported) and
 * expands its includes as `expand` asks.  Returns the ROOT object, which the
 * caller frees with OdlFreeTree, or null when the file cannot be opened or
 * holds no line. */
OBJDESC* OdlParseLabelFile(const char* filespec, const char* message_fname,
                           MASK expand, unsigned short suppress_messages);
/* Parses label text held in memory (read, not changed); the nodes get no
 * file name.  Then expands includes as OdlParseLabelFile does. */
OBJDESC* OdlParseLabelString(char* odl_string, const char* message_fname,
                             MASK expand, unsigned short suppress_messages);
/* Expands the ^*STRUCTURE (mask 1) and then ^*CATALOG (mask 2) pointers
 * below `object` in place: the named file's keywords follow the pointer,
 * its objects go before the first COLUMN (else CONTAINER) child or at the
 * end.  A file already on the pointer's include chain is not included
 * again; a file not found is reported through the message hook.  Returns
 * `object`. */
OBJDESC* OdlExpandLabelFile(OBJDESC* object, const char* message_fname,
                            MASK expand, unsigned short suppress_messages);
/* 1 when exp_fname is the file of the keyword or of an enclosing object. */
int ExpandIsRecursive(KEYWORD* keyword, const char* exp_fname);
/* Moves the nodes that came from the include's file into a new ROOT that
 * the caller frees; null when there are none. */
OBJDESC* OdlExtractExpansionTree(KEYWORD* expand_kwd);
/* Cuts out and frees every pointer below `object` (itself included) whose
 * name matches `pattern` (such as "^*STRUCTURE") and whose file has been
 * expanded into its object (a keyword or child object of that object came
 * from the file), so that the tree holds the description once, inline.  A
 * pointer whose file was not brought in stays.  Returns how many went. */
int OdlDropExpandedPointers(OBJDESC* object, const char* pattern);
/* Retargets an expanded include pointer to `filename`; 0, or 1 when the
 * pointer is null, belongs to no object or names no file of its own. */
int OdlChangeExpansionFile(KEYWORD* expand_kwd, const char* filename);
void OdlChangeExpandFile(OBJDESC* object, KEYWORD* expand_kwd,
                         const char* old_expand_fname, const char* new_expand_path);
/* New text: the name of a newly created, empty temporary file with a unique
 * name in TMPDIR (else /tmp); null when none can be created. */
char* OdlTempFname(void);

/* ------------------------------------------------------------------------ */
/* Printer                                                                   */
/* ------------------------------------------------------------------------ */

/* Writes `object`, its subtree and, when its level is above root_level, its
 * following siblings as label text with CR LF line ends, to message_fptr or
 * else to the file message_fname (created or replaced).  A named file is
 * replaced only by a whole new one, written beside it and renamed over it,
 * its mode kept (a link leads to the file replaced; a device or pipe is
 * written in place).  A file that cannot be made gives "OdlPrintLabel:
 * Couldn't open output file!" on the standard error stream, one that
 * cannot be written whole an error through the message hook, odl_errno 200
 * both, and the old file left as it was.  Options 1 and 2
 * leave out the nodes that came from ^*STRUCTURE / ^*CATALOG files, so the
 * label is written with its include pointers alone; no other file is
 * written and the tree is not changed.  Option 4 leaves out the END line.
 * What is written reads back as the same tree: a keyword named END is
 * written "END= value", and a tree holding a keyword that cannot be written
 * so (a name that reads as a statement word or holds '=', a value that is
 * missing, ends in '=' or leaves its brackets or quotes open) is refused
 * whole: odl_errno 309, an error through the message hook, nothing written
 * and no file made. */
void OdlPrintLabel(OBJDESC* object, const char* message_fname, FILE* message_fptr,
                   unsigned long root_level, MASK options);
void OdlPrintKeywords(OBJDESC* object, const char* message_fname, FILE* message_fptr);
int lastIndexOfAny(const char* text, const char* delimiters, int size);

/* ------------------------------------------------------------------------ */
/* Value data types                                                          */
/* ------------------------------------------------------------------------ */

/* Type code (ODL_UNKNOWN ... ODL_SET) of a value text; 0 for null. */
unsigned short OdlDataType(const char* text);
/* OdlDataType of the keyword's value (0 without value). */
unsigned short OdlGetKwdValueType(KEYWORD* keyword);
/* Name of a type code, in a static buffer the next call overwrites; also
 * copied into `type_string` (room for 10 characters) when given.  Unknown
 * codes give "UNKNOWN" and odl_errno 311. */
char* OdlTypeString(unsigned short type, char* type_string);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QUORVEL_TAGROVE3_H */
