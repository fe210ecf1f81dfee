// System-level types of the object access library.
#ifndef KYL_SYS_H
#define KYL_SYS_H

// An untyped byte pointer: object data and record buffers. Plain char so that
// blocks pass to KyFree and memcpy without casts.
typedef char* PTR;

#endif
