#include "system/input_file.h"

#include <atomic>
#include <cerrno>

#include "system/failure.h"
#include "system/system.h"

namespace {

const char *const kInputName = "standard input";

// The size of a file by name, its position left at 0; -1 when unknown.
int64_t SizeOf(FILE *file)
{
    if (std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    const int64_t size = FilePosition(file);
    std::fseek(file, 0, SEEK_SET);
    return size;
}

} // namespace

// Standard input's bytes so far, in a file without a name that lasts as long as the process;
// each reader has an opening of its own, so that it reads on while more is copied at the end.
class StandardInputCopy {
public:
    // The copy, made at the first call. Throws Failure.
    static StandardInputCopy &Instance()
    {
        static Mutex mutex;
        static StandardInputCopy *copy = nullptr;
        MutexLock lock(mutex);
        if (copy == nullptr) {
            FILE *file = CreateAnonymousFile();
            if (file == nullptr)
                throw Failure(kInputName, SystemErrorText());
            copy = new StandardInputCopy(file);
        }
        return *copy;
    }

    // A reader from the start. Throws Failure.
    FILE *NewReader()
    {
        FILE *reader = ReopenAnonymousFile(file_);
        if (reader == nullptr)
            throw Failure(kInputName, SystemErrorText());
        return reader;
    }

    int64_t Copied() const { return copied_; }

    // Copies until the copy holds `end` bytes or standard input has ended.
    void MakeReadable(int64_t end)
    {
        MutexLock lock(mutex_);
        char buffer[1 << 16];
        while (!ended_ && copied_ < end) {
            const size_t count = std::fread(buffer, 1, sizeof buffer, stdin);
            if (count < sizeof buffer) {
                error_ = std::ferror(stdin) ? errno : 0;
                ended_ = true;
            }
            if ((count != 0 && std::fwrite(buffer, 1, count, file_) != count) || std::fflush(file_) != 0) {
                error_ = errno;
                ended_ = true;
                return;
            }
            copied_ += static_cast<int64_t>(count);
        }
    }

    // The size of standard input, once it has ended; else -1.
    int64_t Size()
    {
        MutexLock lock(mutex_);
        return ended_ ? copied_.load() : -1;
    }

    int Error()
    {
        MutexLock lock(mutex_);
        return error_;
    }

private:
    explicit StandardInputCopy(FILE *file) : file_(file) {}

    Mutex mutex_;
    FILE *file_;
    std::atomic<int64_t> copied_{0};
    bool ended_ = false; // guarded by mutex_
    int error_ = 0;      // guarded by mutex_: what ended the copy, when not the end of input
};

InputFile::InputFile(const std::string &path) : name_(path)
{
    if (path == kStandardStreamName) {
        name_ = kInputName;
        copy_ = &StandardInputCopy::Instance();
        file_ = copy_->NewReader();
        return;
    }
    std::error_code error;
    if (std::filesystem::is_directory(PathOf(path), error))
        throw Failure(path, "is a directory");
    file_ = OpenForReading(path);
    if (file_ == nullptr)
        throw Failure(path, OpenErrorText(path));
    size_ = SizeOf(file_);
}

InputFile::InputFile(FILE *file, const std::string &name) : name_(name), file_(file), size_(SizeOf(file)) {}

InputFile::~InputFile()
{
    if (file_ != nullptr)
        std::fclose(file_);
}

void InputFile::NoteShortRead()
{
    if (std::ferror(file_) && readError_ == 0)
        readError_ = errno != 0 ? errno : EIO;
    std::clearerr(file_);
}

size_t InputFile::Read(void *buffer, size_t count)
{
    if (copy_ != nullptr)
        copy_->MakeReadable(position_ + static_cast<int64_t>(count));
    const size_t got = std::fread(buffer, 1, count, file_);
    if (got < count)
        NoteShortRead();
    position_ += static_cast<int64_t>(got);
    return got;
}

int InputFile::Getc()
{
    if (copy_ != nullptr && position_ >= copy_->Copied())
        copy_->MakeReadable(position_ + 1);
    const int byte = std::getc(file_);
    if (byte == EOF)
        NoteShortRead();
    else
        ++position_;
    return byte;
}

void InputFile::Ungetc(int byte)
{
    if (byte != EOF && std::ungetc(byte, file_) != EOF)
        --position_;
}

bool InputFile::Seek(int64_t offset)
{
    if (offset < 0 || !SeekFile(file_, offset))
        return false;
    position_ = offset;
    return true;
}

int64_t InputFile::Size() const
{
    return copy_ != nullptr ? copy_->Size() : size_;
}

void InputFile::CheckReads() const
{
    if (readError_ != 0)
        throw Failure(name_, ErrorText(readError_));
    if (copy_ != nullptr && copy_->Error() != 0)
        throw Failure(name_, ErrorText(copy_->Error()));
}
