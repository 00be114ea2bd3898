// The loaded plug-in and its calls: the descriptor, instance creation, status codes and release,
// the slots of the other kind of instance, and the calling convention of every export and slot,
// seen from the stack: a function that leaves its arguments on the stack where the host expects
// them gone (or removes them twice) goes unnoticed by a caller that restores the stack from its
// frame pointer, so the bytes removed are measured directly.
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "dll_check.h"
#include "memory_stream.h"

namespace {

// Checks a loaded plug-in from the host's side, through its exports and the slots of the PlugTable
// that each instance carries. The first functions call them directly and compare results, stream
// use and sentinel bytes; the measuring functions repeat the calls through CallStandard, which
// also counts the argument bytes each callee removed. Each check creates and releases its own
// instances over memory streams, and a stream has to outlive the instance using it. The assembly
// and the pointer-to-word casts require a 32-bit x86 build. Some results are also written to the
// log as raw bytes.
std::u16string Utf16(const uint16_t *units)
{
    std::u16string text;
    for (int i = 0; i < 260 && units[i] != 0; ++i)
        text.push_back(static_cast<char16_t>(units[i]));
    return text;
}

Bytes SignatureOnly()
{
    // Fourteen bytes, the size of a BMP file header, are just enough for the probe, which looks
    // for the leading BM; one byte less is refused in CheckInstances.
    Bytes bytes(14, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    return bytes;
}

// Calls `function` as a host calls a standard-convention function: the arguments pushed last
// to first, from a stack aligned to 16 bytes. Returns its result and, in *removed, the bytes
// of arguments the function took off the stack.
uint32_t CallMeasuringStack(const void *function, std::initializer_list<uint32_t> arguments, int32_t *removed)
{
    const std::vector<uint32_t> args(arguments);
    uint32_t result;
    // Used in both directions: the register holds the number of arguments on entry and the number
    // of bytes removed on exit.
    uint32_t count = static_cast<uint32_t>(args.size());
    // Base of the array. With three arguments the loop reads args[2], args[1], then args[0], which
    // therefore ends up on top of the stack, where the callee expects its first argument.
    const uint32_t *last = args.data();
    // Alignment is applied to where the stack will be after the pushes: from 0x1008 with three
    // arguments, 0xFFC is rounded down to 0xFF0, 12 is added back, and the pushes end at 0xFF0.
    // The jump past the loop matters for an empty list, because loop decrements before testing and
    // would wrap from 0. The stack pointer is noted in edi just before the call, and the
    // difference afterwards is what the callee popped. Both edi and esi must survive the call, as
    // the convention demands, or the measurement and the restore are lost.
    asm volatile("movl %%esp, %%esi\n\t"      // the caller's stack, restored at the end
                 "leal (,%%ecx,4), %%eax\n\t" // aligned once the arguments are pushed
                 "subl %%eax, %%esp\n\t"
                 "andl $-16, %%esp\n\t"
                 "addl %%eax, %%esp\n\t"
                 "jecxz 2f\n"
                 "1:\n\t"
                 "pushl -4(%%edi,%%ecx,4)\n\t"
                 "loop 1b\n"
                 "2:\n\t"
                 "movl %%esp, %%edi\n\t"
                 "call *%%ebx\n\t"
                 "movl %%esp, %%ecx\n\t"
                 "subl %%edi, %%ecx\n\t"
                 "movl %%esi, %%esp\n\t"
                 : "=a"(result), "+c"(count), "+D"(last)
                 : "b"(function)
                 : "edx", "esi", "memory", "cc");
    *removed = static_cast<int32_t>(count);
    return result;
}

// A template, so that exports, slots and callbacks of different signatures can all be handed over
// as a plain code address.
template <typename Fn>
const void *Code(Fn function)
{
    return reinterpret_cast<const void *>(function);
}

uint32_t Word(const void *pointer)
{
    // Lossless only where pointers are 32 bits wide, which is also the size of one pushed
    // argument.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// Calls a slot or export and checks that it removed all of its arguments.
uint32_t CallStandard(const void *function, std::initializer_list<uint32_t> arguments, const char *name)
{
    int32_t removed = 0;
    const uint32_t result = CallMeasuringStack(function, arguments, &removed);
    // Each argument takes one 4-byte word, so a three-argument call must remove 12. A callee that
    // leaves cleanup to its caller would give 0.
    CheckEqual(removed, static_cast<int64_t>(4 * arguments.size()), Format("argument bytes %s removed", name));
    return result;
}

} // namespace

void CheckPlugInfo(const PlugIn &plugIn, TextFile &log)
{
    PlugInfo info;
    // A non-zero fill, so that the zeros expected among the words below must really have been
    // written by the call.
    std::memset(&info, 0x77, sizeof info);
    info.size = sizeof info;
    CheckEqual(plugIn.getPlugInfo(&info), 1, "GetPlugInfo");
    CheckEqual(info.size, 1080, "PlugInfo size");
    // These nine words follow the size field, and together they make up the 40 bytes logged below
    // and offered by the short host.
    const int32_t words[9] = {1, 2, 0, 1, 1, 0, 1, 0, 0};
    Check(std::memcmp(info.host4, words, sizeof words) == 0, "PlugInfo words");
    Check(Utf16(info.filterName) == u"BMP(*.BMP;*.RLE;*.DIB)", "PlugInfo filter name");
    Check(Utf16(info.filterPattern) == u"*.BMP;*.RLE;*.DIB", "PlugInfo filter pattern");
    log.Line("PlugInfo " + Hex(reinterpret_cast<const uint8_t *>(&info), 40));

    // A host that knows only the first 40 bytes gets exactly those.
    Bytes small(1080, 0x55);
    // The first word tells the plug-in how much room the host has; the buffer itself is larger, so
    // that a write beyond byte 39 hits the 0x55 fill instead of foreign memory.
    PutLe32(small, 0, 40);
    CheckEqual(plugIn.getPlugInfo(reinterpret_cast<PlugInfo *>(small.data())), 1, "GetPlugInfo of 40 bytes");
    // The size comes back as the full 1080 even though only 40 bytes were copied, so it is not an
    // echo of what the host passed.
    CheckEqual(GetLe32(small, 0), 1080, "size after a 40-byte copy");
    CheckEqual(small[40], 0x55, "byte 40 after a 40-byte copy");
    CheckEqual(plugIn.getPlugInfo(nullptr), 0, "GetPlugInfo(null)");
}

void CheckInstances(const PlugIn &plugIn, TextFile &log)
{
    MemoryStream reading(SignatureOnly());
    PlugStruct *reader = plugIn.getPlugStruct(reading.Stream(), 0, 0);
    if (Check(reader != nullptr, "GetPlugStruct for reading")) {
        // The probe reads the 14 header bytes and leaves the stream behind them, without seeking
        // back.
        CheckEqual(reading.position, 14, "stream position after the probe");
        const PlugTable &table = TableOf(reader);
        // Viewed as an array of 16 pointers, the table must have null in every odd slot; the
        // callable ones sit at even positions.
        const void *const *slots = reinterpret_cast<const void *const *>(&table);
        for (int slot = 1; slot < 16; slot += 2)
            Check(slots[slot] == nullptr, Format("slot %d is not null", slot));
        CheckEqual(table.GetStatus(reader), StatusUnspecified, "GetStatus of a fresh reader");
        // Asked twice because reading the status must not change it.
        CheckEqual(table.GetStatus(reader), StatusUnspecified, "GetStatus again");
        log.Line("reader properties " + Describe(EnumerateProperties(reader)));
        PixelFormat formats[4];
        std::memset(formats, 0x5A, sizeof formats);
        // With room for 0 or -1 entries the call still returns the number of formats, 3, and with
        // 0 the buffer has to keep its fill.
        CheckEqual(table.GetPixelFormats(0, formats), 3, "GetPixelFormats(0)");
        CheckEqual(formats[0].colorType, 0x5A5A5A5A, "GetPixelFormats(0) wrote");
        CheckEqual(table.GetPixelFormats(-1, formats), 3, "GetPixelFormats(-1)");
        // Four entries are logged although three are reported, so a write into the fourth would
        // show as a change in the 0x5A bytes.
        log.Line("pixel formats " + Hex(reinterpret_cast<const uint8_t *>(formats), sizeof formats));
        // Releasing null must simply return; the real instance is released after it.
        table.Release(nullptr);
        table.Release(reader);
    }

    // A writer can be created with no stream at all, since creation does not probe one, and mode 2
    // is accepted here.
    PlugStruct *writer = plugIn.getPlugStruct(nullptr, 1, 2);
    if (Check(writer != nullptr, "GetPlugStruct for writing without a stream")) {
        CheckEqual(TableOf(writer).GetStatus(writer), StatusUnspecified, "GetStatus of a fresh writer");
        log.Line("writer properties " + Describe(EnumerateProperties(writer)));
        TableOf(writer).Release(writer);
    }

    MemoryStream swapped(SignatureOnly());
    std::swap(swapped.data[0], swapped.data[1]);
    MemoryStream tooShort(SignatureOnly());
    tooShort.data.pop_back();
    MemoryStream good(SignatureOnly());
    Check(plugIn.getPlugStruct(swapped.Stream(), 0, 0) == nullptr, "a stream starting with MB is accepted");
    Check(plugIn.getPlugStruct(tooShort.Stream(), 0, 0) == nullptr, "a 13-byte stream is accepted");
    Check(plugIn.getPlugStruct(good.Stream(), 0, 1) == nullptr, "mode 1 is accepted");
    // The mode is rejected before the probe: the signature is good, yet not one byte has been
    // read.
    CheckEqual(good.position, 0, "stream moved by a refused mode");
}

// A reading instance's write slots and a writing instance's read slots return 0 and make no
// stream call, before and after the instance's own first call; what follows is unchanged.
void CheckCrossKindCalls(const PlugIn &plugIn, TextFile &log)
{
    // Three 16-bit pixels take 6 bytes, padded to 8, so two rows make 16 bytes.
    const Bytes bitmap = BuildBmp(Uncompressed(16, 3, 2, Bytes(16, 0x5D)));
    const WriteOptions depth32 = Options(32, 0, 0, 0);
    // Deliberately unlike the file being read in size and depth: if BeginWrite altered the
    // reader's state, the rows read later would come out different.
    WriteDesc wide = RgbDesc(1000, 3);
    wide.options = &depth32;
    const Bytes input(4096, 0x11);
    for (const bool afterHeader : {false, true}) {
        const std::string what = afterHeader ? "write slots after ReadHeader" : "write slots before ReadHeader";
        MemoryStream file(bitmap);
        PlugStruct *reader = plugIn.getPlugStruct(file.Stream(), 0, 0);
        if (!Check(reader != nullptr, what + ": GetPlugStruct"))
            continue;
        const PlugTable &table = TableOf(reader);
        ImageInfo info{};
        info.size = sizeof info;
        if (afterHeader)
            CheckEqual(table.ReadHeader(reader, &info), 1, what + ": ReadHeader");
        // Counted only now, because ReadHeader makes stream calls of its own in the second pass.
        const size_t calls = file.calls.size();
        WriteParams params{};
        const uint8_t *in = input.data();
        CheckEqual(table.BeginWrite(reader, &wide, &params), 0, what + ": BeginWrite");
        CheckEqual(table.WriteHeader(reader), 0, what + ": WriteHeader");
        CheckEqual(table.WriteRows(reader, 1, &in, 3000), 0, what + ": WriteRows");
        CheckEqual(static_cast<int64_t>(file.calls.size()), static_cast<int64_t>(calls), what + ": stream calls");
        if (!afterHeader)
            CheckEqual(table.ReadHeader(reader, &info), 1, what + ": ReadHeader");
        // Two rows of three 3-byte pixels at a stride of 9, with 16 spare bytes behind them. Only
        // the first 18 bytes are logged.
        Bytes rows(2 * 9 + 16, 0xCC);
        uint8_t *first = rows.data();
        CheckEqual(table.ReadRows(reader, 2, &first, 9), 2, what + ": ReadRows");
        CheckEqual(table.GetStatus(reader), StatusUnspecified, what + ": status");
        table.Release(reader);
        log.Line(what + ": rows " + Hex(rows.data(), 18) + ", file " + (file.data == bitmap ? "unchanged" : "CHANGED"));
        Check(file.data == bitmap, what + ": the file changed");
    }
    for (const bool afterBegin : {false, true}) {
        const std::string what = afterBegin ? "read slots after BeginWrite" : "read slots before BeginWrite";
        MemoryStream file;
        PlugStruct *writer = plugIn.getPlugStruct(file.Stream(), 1, 0);
        if (!Check(writer != nullptr, what + ": GetPlugStruct"))
            continue;
        const PlugTable &table = TableOf(writer);
        // Four 24-bit pixels make the 12-byte stride passed to ReadRows below.
        const WriteDesc desc = RgbDesc(4, 1);
        WriteParams params{};
        if (afterBegin)
            CheckEqual(table.BeginWrite(writer, &desc, &params), 1, what + ": BeginWrite");
        ImageInfo info{};
        info.size = sizeof info;
        Bytes rows(64, 0xCC);
        uint8_t *first = rows.data();
        CheckEqual(table.ReadHeader(writer, &info), 0, what + ": ReadHeader");
        CheckEqual(table.ReadRows(writer, 1, &first, 12), 0, what + ": ReadRows");
        // Holds in both passes because a successful BeginWrite makes no stream call either, so an
        // empty list is expected even after it.
        Check(file.calls.empty() && rows == Bytes(64, 0xCC), what + ": stream or rows touched");
        table.Release(writer);
        // Logged after the release, so stream calls made by Release would be included in the
        // number.
        log.Line(Format("%s: %zu stream calls", what.c_str(), file.calls.size()));
    }
}

void MeasureReadingCalls(const PlugIn &plugIn)
{
    PlugInfo info{};
    info.size = sizeof info;
    CheckEqual(CallStandard(Code(plugIn.getPlugInfo), {Word(&info)}, "GetPlugInfo"), 1, "GetPlugInfo result");

    BmpRecipe recipe;
    recipe.width = 3;
    recipe.height = 2;
    recipe.bitCount = 4;
    recipe.palette = TestPalette(16);
    // Three 4-bit pixels fit in 2 bytes, padded to 4, which gives 8 bytes for two rows. Each row
    // reads as the palette indices 1, 2, 1.
    recipe.pixels = Bytes(8, 0x12);
    MemoryStream reading(BuildBmp(recipe));
    auto *reader = reinterpret_cast<PlugStruct *>(
        CallStandard(Code(plugIn.getPlugStruct), {Word(reading.Stream()), 0, 0}, "GetPlugStruct"));
    // Every call below needs the instance, so there is nothing left to measure without it.
    if (!Check(reader != nullptr, "GetPlugStruct measured"))
        return;
    const PlugTable &table = TableOf(reader);
    ImageInfo image{};
    image.size = sizeof image;
    CheckEqual(CallStandard(Code(table.ReadHeader), {Word(reader), Word(&image)}, "ReadHeader"), 1, "ReadHeader");
    ReadParams params{};
    params.size = sizeof params;
    CheckEqual(CallStandard(Code(table.GetReadParams), {Word(reader), Word(&params)}, "GetReadParams"), 1,
               "GetReadParams");
    PropertySink sink;
    CallStandard(Code(table.EnumProperties), {Word(reader), Word(Code(CollectProperty)), Word(&sink)},
                 "EnumProperties");
    // The result of EnumProperties is not examined; the four properties collected in the sink show
    // that the callback was reached.
    CheckEqual(static_cast<int64_t>(sink.properties.size()), 4, "properties reported");
    const int32_t dpi = 200;
    // The value travels by address, so dpi has to be a variable that lives through the call.
    CheckEqual(CallStandard(Code(table.SetProperty), {Word(reader), PropertyXResolution, Word(&dpi), 0}, "SetProperty"),
               1, "SetProperty");
    Bytes rows(2 * 64, 0);
    uint8_t *first = rows.data();
    CheckEqual(CallStandard(Code(table.ReadRows), {Word(reader), 2, Word(&first), 64}, "ReadRows"), 2, "ReadRows");
    // Row two starts at the stride of 64, and its first pixel is the high nibble of 0x12,
    // delivered as one byte per pixel.
    CheckEqual(rows[64], 1, "second row's first pixel");
    CheckEqual(CallStandard(Code(table.GetPixelFormats), {0, 0}, "GetPixelFormats"), 3, "GetPixelFormats");
    CheckEqual(static_cast<int32_t>(CallStandard(Code(table.GetStatus), {Word(reader)}, "GetStatus")),
               StatusUnspecified, "GetStatus");
    CallStandard(Code(table.Release), {Word(reader)}, "Release of a reader");
}

void MeasureWritingCalls(const PlugIn &plugIn, TextFile &log)
{
    MemoryStream writing;
    auto *writer = reinterpret_cast<PlugStruct *>(
        CallStandard(Code(plugIn.getPlugStruct), {Word(writing.Stream()), 1, 0}, "GetPlugStruct"));
    if (!Check(writer != nullptr, "GetPlugStruct measured for writing"))
        return;
    const PlugTable &writerTable = TableOf(writer);
    // Zero initialisation leaves the options pointer null, so this is a plain request without
    // options.
    WriteDesc desc{};
    desc.colorType = ColorRgb;
    desc.bitsPerPixel = 24;
    desc.width = 2;
    desc.height = 1;
    WriteParams answer{};
    CheckEqual(CallStandard(Code(writerTable.BeginWrite), {Word(writer), Word(&desc), Word(&answer)}, "BeginWrite"), 1,
               "BeginWrite");
    CheckEqual(CallStandard(Code(writerTable.WriteHeader), {Word(writer)}, "WriteHeader"), 1, "WriteHeader");
    // Two 24-bit pixels are 6 bytes; the two zeros pad the row to the stride of 8.
    const uint8_t row[8] = {1, 2, 3, 4, 5, 6, 0, 0};
    const uint8_t *in = row;
    CheckEqual(CallStandard(Code(writerTable.WriteRows), {Word(writer), 1, Word(&in), 8}, "WriteRows"), 1, "WriteRows");
    CallStandard(Code(writerTable.Release), {Word(writer)}, "Release of a writer");
    // Logged after the release, so the dump holds the file in its final state; the stream belongs
    // to this function and outlives the writer.
    log.Line("measured file " + Hex(writing.data.data(), writing.data.size()));
}
