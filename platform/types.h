// Basic types of the personality: fixed widths as the program's records use them.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint8_t BYTE;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int BOOL;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Window handles and message parameters are opaque machine words.
typedef uintptr_t HWND;
typedef uintptr_t HAB;
typedef uintptr_t HMQ;
typedef intptr_t MPARAM;
typedef intptr_t MRESULT;

typedef USHORT HFILE;

inline MPARAM MPFROMLONG(LONG l)
{
    return static_cast<MPARAM>(l);
}
inline MPARAM MPFROMSHORT(USHORT s)
{
    return static_cast<MPARAM>(s);
}
inline MPARAM MPFROM2SHORT(USHORT lo, USHORT hi)
{
    return static_cast<MPARAM>(static_cast<ULONG>(lo) | (static_cast<ULONG>(hi) << 16));
}
inline LONG LONGFROMMP(MPARAM mp)
{
    return static_cast<LONG>(mp);
}
inline USHORT SHORT1FROMMP(MPARAM mp)
{
    return static_cast<USHORT>(mp & 0xFFFF);
}
inline USHORT SHORT2FROMMP(MPARAM mp)
{
    return static_cast<USHORT>((mp >> 16) & 0xFFFF);
}
