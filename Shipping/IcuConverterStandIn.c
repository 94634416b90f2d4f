/* A stand-in for ICU's common library (libicuuc.so.<version>), carried in its place for a system
 * that has no ICU at all: ICU and its 30 MB of data would be the largest part of the installer.
 *
 * ICU is there only for libxml2, which asks it for a converter only after neither libxml2 itself
 * (UTF-8, UTF-16, ISO-8859-1, ASCII) nor the C library's iconv knows an encoding; the files the
 * installer reads (its property lists, a flat package's table of contents) are UTF-8. This
 * stand-in has the converter functions libxml2 calls and knows no converter, so such an encoding
 * is refused as unknown, as by a libxml2 built without ICU. A system with ICU (every desktop with
 * WebKitGTK has it) keeps using its own, since the system's libraries come first
 * (Support/ModuleLoading.h). */

#include <stddef.h>
#include <stdint.h>

#ifndef PI_ICU_SUFFIX
#error "PI_ICU_SUFFIX is the version suffix of ICU's function names (_72)"
#endif

#define PI_ICU_JOIN(name, suffix) name##suffix
#define PI_ICU_NAME(name, suffix) PI_ICU_JOIN(name, suffix)
#define PI_ICU(name) PI_ICU_NAME(name, PI_ICU_SUFFIX)
#define PI_EXPORTED __attribute__((visibility("default")))

/* ICU's error codes: a value above zero is a failure. */
typedef int32_t IcuErrorCode;
enum { icuFileAccessError = 4, icuUnsupportedError = 16 };
typedef uint16_t IcuUnit;
typedef void* IcuCallback;

static void fail(IcuErrorCode* error, IcuErrorCode code)
{
    if (error != NULL && *error <= 0) {
        *error = code;
    }
}

/* No converter of any name can be opened: their tables are not there. */
PI_EXPORTED void* PI_ICU(ucnv_open)(const char* name, IcuErrorCode* error)
{
    (void)name;
    fail(error, icuFileAccessError);
    return NULL;
}

PI_EXPORTED void PI_ICU(ucnv_close)(void* converter)
{
    (void)converter;
}

/* What libxml2 would call on an open converter, of which there are none. */
PI_EXPORTED void PI_ICU(ucnv_convertEx)(void* target, void* source, char** targetBytes, const char* targetLimit,
                                        const char** sourceBytes, const char* sourceLimit, IcuUnit* pivotStart,
                                        IcuUnit** pivotSource, IcuUnit** pivotTarget, const IcuUnit* pivotLimit,
                                        int8_t reset, int8_t flush, IcuErrorCode* error)
{
    (void)target, (void)source, (void)targetBytes, (void)targetLimit, (void)sourceBytes, (void)sourceLimit;
    (void)pivotStart, (void)pivotSource, (void)pivotTarget, (void)pivotLimit, (void)reset, (void)flush;
    fail(error, icuUnsupportedError);
}

PI_EXPORTED void PI_ICU(ucnv_setToUCallBack)(void* converter, IcuCallback action, const void* context,
                                             IcuCallback* oldAction, const void** oldContext, IcuErrorCode* error)
{
    (void)converter, (void)action, (void)context, (void)oldAction, (void)oldContext;
    fail(error, icuUnsupportedError);
}

PI_EXPORTED void PI_ICU(ucnv_setFromUCallBack)(void* converter, IcuCallback action, const void* context,
                                               IcuCallback* oldAction, const void** oldContext, IcuErrorCode* error)
{
    (void)converter, (void)action, (void)context, (void)oldAction, (void)oldContext;
    fail(error, icuUnsupportedError);
}

/* The "stop at the first unconvertible character" callbacks, which libxml2 installs by address. */
PI_EXPORTED void PI_ICU(UCNV_TO_U_CALLBACK_STOP)(const void* context, void* arguments, const char* units,
                                                 int32_t length, int reason, IcuErrorCode* error)
{
    (void)context, (void)arguments, (void)units, (void)length, (void)reason, (void)error;
}

PI_EXPORTED void PI_ICU(UCNV_FROM_U_CALLBACK_STOP)(const void* context, void* arguments, const IcuUnit* units,
                                                   int32_t length, int32_t codePoint, int reason, IcuErrorCode* error)
{
    (void)context, (void)arguments, (void)units, (void)length, (void)codePoint, (void)reason, (void)error;
}
