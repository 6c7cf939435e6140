// Shared by the decoder fuzz targets: a file system over a temporary folder into which each input
// is written as one loose file, then loaded by a new decoder of the class.
#pragma once
#include "engine/resource/FileSystem.h"
#include "engine/resource/fuzz/FuzzBase.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/plugins/Plugins.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

template <typename Decoder>
void FuzzDecoder(const uint8_t* data, std::size_t size, const char* name)
{
    static std::string folder;
    if (folder.empty()) {
        folder = FuzzBase::MakeTempFolder("tessaly-fuzz-audio-") + "/";
        Tessaly::SetLogThreshold(1000);  // the decoders' refusals are expected
        auto* root = new Tessaly::Plugins();
        Tessaly::RegisterPluginObject(new Tessaly::FileSystem(folder.c_str()), root)->Start();
    }
    std::FILE* file = std::fopen((folder + name).c_str(), "wb");
    if (!file)
        return;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    auto* decoder = new Decoder();
    decoder->Load(name);
    uint8_t block[4096];
    if (decoder->IsStreamed())
        while (!decoder->AtEnd() && decoder->Read(sizeof block, block) > 0) {
        }
    decoder->Delete();
}
