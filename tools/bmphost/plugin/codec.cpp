/*
 * Asks the plug-in for a codec instance over a file's stream and gives it back once, on Release or
 * on destruction. The codec keeps only a reference to the stream, so the stream must outlive it.
 * Calls and status queries go through the instance's own table and therefore belong before
 * Release.
 */
#include "plugin/codec.h"

#include "system/failure.h"

namespace {

// The mode argument the host passes for an ordinary file.
const int32_t kPlainFileMode = 0;

} // namespace

std::string StatusText(int32_t status)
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

Codec::Codec(const PluginLibrary &library, FileStream &stream, CodecDirection direction, const std::string &fileName)
    : stream_(stream),
      instance_(library.GetPlugStruct()(&stream.host, direction == CodecDirection::Write ? 1 : 0, kPlainFileMode))
{
    if (instance_ == nullptr)
        throw Failure(fileName, direction == CodecDirection::Read ? "the plug-in does not take it as a bitmap"
                                                                  : "the plug-in gave no codec instance");
}

Codec::~Codec()
{
    Release();
}

void Codec::Release()
{
    if (instance_ == nullptr)
        return;
    Call().Release(instance_);
    // Null marks the instance as gone, so the destructor after an explicit Release does nothing.
    instance_ = nullptr;
}

std::string Codec::StatusText() const
{
    // The leading :: picks the free function; the bare name would find this member.
    return ::StatusText(Status());
}
