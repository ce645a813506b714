/* A VISA client written in C, as a generic one is: it binds every function of
 * the standard by name, then opens, queries, reads the status byte of, locks,
 * flushes and closes each resource named on its command line.
 * Usage: c-client LIBRARY RESOURCE...; exits 0 when every step succeeded. */
#include "visa/visadefs.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

/* One macro list feeds both this struct and Bind: each entry turns into a pointer field with the
   function's own name. A function added to the list is then declared here and looked up there with
   no further edit, and the two can't drift apart. */
#define SFP_FIELD(ret, name, pointer, params) pointer name;
struct Visa {
    SFP_VI_FUNCTIONS(SFP_FIELD)
    SFP_VI_VARIADIC_FUNCTIONS(SFP_FIELD)
};
#undef SFP_FIELD

static int Fail(const char* step, const char* resource, ViStatus status) {
    printf("c-client: %s on %s: status 0x%08lX\n", step, resource, (unsigned long)(ViUInt32)status);
    return 1;
}

/* Every function by name; the count of those missing. */
static int Bind(void* library, struct Visa* visa) {
    int missing = 0;
/* dlsym returns an object pointer, and ISO C defines no cast from that to a function pointer, so
   the result is stored through a void** aimed at the field. A missing name is printed and counted
   rather than ending the loop, so one run lists every gap. */
#define SFP_BIND(ret, name, pointer, params)                                                       \
    *(void**)(&visa->name) = dlsym(library, #name);                                                \
    if (visa->name == NULL) {                                                                      \
        printf("c-client: the library lacks %s\n", #name);                                         \
        ++missing;                                                                                 \
    }
    SFP_VI_FUNCTIONS(SFP_BIND)
    SFP_VI_VARIADIC_FUNCTIONS(SFP_BIND)
#undef SFP_BIND
    return missing;
}

static int Exercise(const struct Visa* visa, ViSession rm, const char* resource) {
    /* A step that fails returns without viClose. The session then lasts until main closes rm,
       which ends the sessions opened under it. */
    ViSession vi = VI_NULL;
    ViStatus status = visa->viOpen(rm, resource, VI_NULL, 0, &vi);
    if (status != VI_SUCCESS) {
        return Fail("viOpen", resource, status);
    }
    char name[VI_FIND_BUFLEN];
    ViUInt16 type = 0;
    /* Each chain stops at its first failing call, so status holds the code of that call when Fail
       prints it. */
    if ((status = visa->viGetAttribute(vi, VI_ATTR_RSRC_CLASS, name)) != VI_SUCCESS ||
        (status = visa->viGetAttribute(vi, VI_ATTR_INTF_TYPE, &type)) != VI_SUCCESS) {
        return Fail("viGetAttribute", resource, status);
    }
    const int socket = strcmp(name, "SOCKET") == 0;
    if ((status = visa->viSetAttribute(vi, VI_ATTR_TMO_VALUE, 3000)) != VI_SUCCESS ||
        (status = visa->viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE)) != VI_SUCCESS) {
        return Fail("viSetAttribute", resource, status);
    }
    /* A stream has no serial poll: the status byte is asked for. */
    if (socket &&
        (status = visa->viSetAttribute(vi, VI_ATTR_IO_PROT, VI_PROT_4882_STRS)) != VI_SUCCESS) {
        return Fail("viSetAttribute(VI_ATTR_IO_PROT)", resource, status);
    }
    /* The scan takes at most 255 characters up to the line feed, which with the terminator fills
       256 bytes. The width in the format has to stay below the size of this buffer. */
    char identity[VI_FIND_BUFLEN] = "";
    status = visa->viQueryf(vi, "*IDN?\n", "%255[^\n]", identity);
    /* The prefix is 15 characters long: 8 + 1 + 5 + 1. When only the text is wrong, status is
       still VI_SUCCESS, so the answer is printed as well. */
    if (status != VI_SUCCESS || strncmp(identity, "VELMORAN,M7203,", 15) != 0) {
        printf("c-client: *IDN? on %s answered '%s'\n", resource, identity);
        return Fail("viQueryf", resource, status);
    }
    ViUInt32 count = 0;
    unsigned char answer[64];
    /* The read may end with a positive code, because the termination character was enabled above;
       only negative codes are failures. The answer must be exactly two bytes, the digit 1 and its
       line feed. */
    if ((status = visa->viWrite(vi, (ViConstBuf) "*OPC?\n", 6, &count)) != VI_SUCCESS ||
        (status = visa->viRead(vi, answer, sizeof answer, &count)) < 0 || count != 2 ||
        answer[0] != '1') {
        return Fail("viWrite and viRead", resource, status);
    }
    /* The start value lies above 0xFF, so a call that reports success without storing a status
       byte fails the range check. */
    ViUInt16 stb = 0xFFFF;
    if ((status = visa->viReadSTB(vi, &stb)) != VI_SUCCESS || stb > 0xFF) {
        return Fail("viReadSTB", resource, status);
    }
    /* An exclusive lock has no key to share, hence the two null arguments. */
    if ((status = visa->viLock(vi, VI_EXCLUSIVE_LOCK, 1000, VI_NULL, VI_NULL)) != VI_SUCCESS ||
        (status = visa->viUnlock(vi)) != VI_SUCCESS) {
        return Fail("viLock and viUnlock", resource, status);
    }
    if ((status = visa->viFlush(vi, VI_WRITE_BUF | VI_READ_BUF_DISCARD)) != VI_SUCCESS) {
        return Fail("viFlush", resource, status);
    }
    /* No event was enabled, and VISA reports that with a positive completion code, so success is
       not compared exactly. */
    if ((status = visa->viDisableEvent(vi, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH)) < 0) {
        return Fail("viDisableEvent", resource, status);
    }
    if ((status = visa->viClose(vi)) != VI_SUCCESS) {
        return Fail("viClose", resource, status);
    }
    printf("c-client: %s (%s, interface type %u) answered %s\n", resource, name, (unsigned)type,
           identity);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        printf("usage: c-client LIBRARY RESOURCE...\n");
        return 2;
    }
    /* RTLD_NOW resolves the library's function references at load, so an unresolved one shows up
       here and not in the middle of a later call. */
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        printf("c-client: %s\n", dlerror());
        return 1;
    }
    struct Visa visa;
    /* Nothing may be called through the struct unless the count is zero, since a missing function
       leaves a null pointer. */
    if (Bind(library, &visa) != 0) {
        return 1;
    }
    ViSession rm = VI_NULL;
    ViStatus status = visa.viOpenDefaultRM(&rm);
    if (status != VI_SUCCESS) {
        return Fail("viOpenDefaultRM", "", status);
    }
    ViFindList list = VI_NULL;
    ViUInt32 found = 0;
    char first[VI_FIND_BUFLEN];
    /* The bus needs at least one INSTR resource, whatever names were given on the command line.
       Only the search itself is tried, so its list is closed at once. */
    if ((status = visa.viFindRsrc(rm, "?*INSTR", &list, &found, first)) != VI_SUCCESS ||
        found == 0) {
        return Fail("viFindRsrc", "?*INSTR", status);
    }
    visa.viClose(list);
    int failures = 0;
    /* Exercise returns 1 for a failed resource and the loop goes on, so one bad resource doesn't
       hide the results of the others. */
    for (int i = 2; i < argc; ++i) {
        failures += Exercise(&visa, rm, argv[i]);
    }
    char text[VI_FIND_BUFLEN];
    /* The order matters: the description needs rm open, and rm is closed last. Closing VI_NULL
       must give a warning, not an error. The three codes are not kept, so a failure here is
       printed with a fixed one. */
    if (visa.viStatusDesc(rm, VI_ERROR_TMO, text) != VI_SUCCESS ||
        visa.viClose(VI_NULL) != VI_WARN_NULL_OBJECT || visa.viClose(rm) != VI_SUCCESS) {
        return Fail("viStatusDesc and viClose", "", VI_ERROR_SYSTEM_ERROR);
    }
    dlclose(library);
    return failures == 0 ? 0 : 1;
}
