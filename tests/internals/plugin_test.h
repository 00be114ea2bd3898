// The fixture of every unit test that touches the module: the fake heap starts empty, and at
// the end of the test every leak, double free, free of a locked block and unknown handle is a
// failure.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bmpplug.h"
#include "fake_heap.h"
#include "memory_stream.h"
#include "plugin/instance.h"

class PluginTest : public ::testing::Test {
protected:
    void SetUp() override { fakeheap::Reset(); }

    void TearDown() override
    {
        for (const std::string &problem : fakeheap::Problems())
            ADD_FAILURE() << "platform: " << problem;
    }

    static const PlugTable &Table(PlugStruct *instance) { return *BmpPlugTableOf(instance); }

    // A reading instance over the stream; fails the test when none is created.
    static PlugStruct *OpenReader(MemoryStream &stream)
    {
        PlugStruct *instance = GetPlugStruct(stream.Stream(), 0, 0);
        EXPECT_NE(instance, nullptr);
        return instance;
    }

    static PlugStruct *OpenWriter(MemoryStream &stream)
    {
        PlugStruct *instance = GetPlugStruct(stream.Stream(), 1, 0);
        EXPECT_NE(instance, nullptr);
        return instance;
    }

    static ImageInfo EmptyHostInfo()
    {
        ImageInfo info{};
        info.size = sizeof(ImageInfo);
        return info;
    }

    // Reads every row of the file at the given pitch, rowsPerCall rows per ReadRows call.
    // The host's rows start filled with 0xCC, so unwritten bytes show.
    struct DecodedImage {
        int32_t headerResult = 0;
        ImageInfo info{};
        std::vector<uint8_t> rows; // height x pitch bytes, in file order
    };
    static DecodedImage ReadWholeFile(const std::vector<uint8_t> &file, uint32_t pitch = 0, uint32_t rowsPerCall = 1)
    {
        DecodedImage image;
        MemoryStream stream(file);
        PlugStruct *instance = GetPlugStruct(stream.Stream(), 0, 0);
        if (instance == nullptr)
            return image;
        image.info = EmptyHostInfo();
        image.headerResult = Table(instance).ReadHeader(instance, &image.info);
        if (image.headerResult == 1) {
            if (pitch == 0)
                pitch = static_cast<uint32_t>(image.info.width * image.info.bitsPerPixel / 8);
            image.rows.assign(static_cast<size_t>(image.info.height) * pitch + 64, 0xCC);
            for (int32_t y = 0; y < image.info.height; y += static_cast<int32_t>(rowsPerCall)) {
                uint32_t n = std::min<uint32_t>(rowsPerCall, static_cast<uint32_t>(image.info.height - y));
                uint8_t *first = image.rows.data() + static_cast<size_t>(y) * pitch;
                EXPECT_EQ(Table(instance).ReadRows(instance, n, &first, pitch), n);
            }
            image.rows.resize(static_cast<size_t>(image.info.height) * pitch);
        }
        Table(instance).Release(instance);
        return image;
    }
};
