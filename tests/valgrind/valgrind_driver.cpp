// Runs the representative reads or writes through the shared library under valgrind memcheck:
// every row byte the host was promised and every byte of every written file must be defined.
// memcheck itself reports invalid accesses and leaks, and a decision taken on bytes no stream
// delivered. Usage: valgrind_driver read|write
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>

#include "sample_images.h"

namespace {

int g_undefined = 0;

// A stream that claims every byte it is asked for and delivers none.
int32_t BMP_CDECL ClaimWithoutDelivering(HostStream *, void *, int32_t count)
{
    return count;
}

int32_t BMP_CDECL NoWrite(HostStream *, const void *, int32_t)
{
    return 0;
}

int32_t BMP_CDECL SeekAnywhere(HostStream *, int32_t offset, int32_t)
{
    return offset;
}

// The probe of such a stream finds no signature, rather than one in what its buffer held.
bool ProbeFindsNoSignatureInUndeliveredBytes()
{
    HostStream stream = {ClaimWithoutDelivering, NoWrite, SeekAnywhere};
    PlugStruct *instance = GetPlugStruct(&stream, 0, 0);
    if (instance == nullptr)
        return true;
    BmpPlugTableOf(instance)->Release(instance);
    return false;
}

void ExpectDefined(const uint8_t *bytes, size_t count)
{
    if (VALGRIND_CHECK_MEM_IS_DEFINED(bytes, count) != 0)
        ++g_undefined;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 || (std::strcmp(argv[1], "read") != 0 && std::strcmp(argv[1], "write") != 0)) {
        std::fprintf(stderr, "usage: %s read|write\n", argv[0]);
        return 2;
    }
    int jobs = 0, empty = 0;
    if (std::strcmp(argv[1], "read") == 0) {
        if (!ProbeFindsNoSignatureInUndeliveredBytes()) {
            std::printf("the probe made an instance of a stream that delivered nothing\n");
            return 1;
        }
        for (const ReadJob &job : SampleReadJobs()) {
            empty += RunReadJob(job, ExpectDefined).empty();
            ++jobs;
        }
    } else {
        for (const WriteJob &job : SampleWriteJobs()) {
            empty += RunWriteJob(job, ExpectDefined).empty();
            ++jobs;
        }
    }
    std::printf("%d %s jobs, %d without an instance, %d ranges with undefined bytes\n", jobs, argv[1], empty,
                g_undefined);
    return empty == 0 && g_undefined == 0 ? 0 : 1;
}
