/*
 * Owns one plug-in instance from creation to release and words its status codes. The constructor
 * either gets an instance or throws, and release may be called early, after which the destructor
 * finds nothing left to do. Between release and destruction call and statusText must not be used,
 * as both go through the instance.
 */
#include "codec.h"

#include "failure.h"

namespace {

// The mode argument the host passes for an ordinary file.
const int32_t PlainFileMode = 0;

} // namespace

std::string statusText(int32_t status)
{
    const char *name = "status";
    switch (status) {
    case StatusUnsupportedFormat:
        name = "unsupported format";
        break;
    case StatusWriteFailed:
        name = "write failed";
        break;
    case StatusUnspecified:
        name = "unspecified failure";
        break;
    default:
        break;
    }
    return std::string(name) + " (" + std::to_string(status) + ")";
}

Codec::Codec(const PluginLibrary &library, FileStream &stream, CodecDirection direction,
             const std::string &fileName)
    : instance_(library.getPlugStruct()(&stream.host, direction == CodecDirection::Write ? 1 : 0,
                                        PlainFileMode))
{
    if (instance_ != nullptr)
        return;
    if (direction == CodecDirection::Read)
        throw Failure(fileName, "not a BMP file (no \"BM\" signature)");
    throw Failure(fileName, "the plug-in gave no codec instance");
}

Codec::~Codec()
{
    release();
}

void Codec::release()
{
    if (instance_ == nullptr)
        return;
    call().Release(instance_);
    instance_ = nullptr;
}

std::string Codec::statusText() const
{
    // The :: picks the free function, which the member of the same name would otherwise hide.
    return ::statusText(call().GetStatus(instance_));
}
