// The conversion kernels against the scalar conversion, as each target's compiler builds them:
// run under Wine and on Linux i386, each writing the levels it checked and its verdict to
// OUT/kernels.txt (OUT made when missing), which must be the same on both (so that Wine runs
// every level Linux does). Prints each mismatch; exits with 1 on any.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "kernel_check.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kernel_check OUT\n");
        return 2;
    }
    const std::vector<std::string> mismatches = kernelcheck::Mismatches();
    for (const std::string &m : mismatches)
        std::fprintf(stderr, "FAIL: %s\n", m.c_str());
    const std::string summary =
        std::string(mismatches.empty() ? "kernels agree" : "kernels differ") + "; " + kernelcheck::LevelsChecked();
    std::printf("%s\n", summary.c_str());
    std::error_code made;
    std::filesystem::create_directories(argv[1], made);
    const std::string path = std::string(argv[1]) + "/kernels.txt";
    std::FILE *out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fprintf(out, "%s\n", summary.c_str()) < 0 || std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    return mismatches.empty() ? 0 : 1;
}
