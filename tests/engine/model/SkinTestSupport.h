// Shared support of the skinned-model tests: a file system over a temporary base folder holding the
// sample walker (written by skintool's code under "models/sample/" with the hand-written
// descriptions of the source tree), the skinned-model manager with the cal3d model registered under
// it with the cal3d instance, and models loaded on the calling thread.
#pragma once
#include "ResourceTestSupport.h"
#include "SampleWalker.h"

#include "engine/model/SkinModelCal.h"
#include "engine/model/SkinModelInstanceCal.h"
#include "engine/model/SkinModelManager.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace SkinTest {

// Writes the sample walker's and hero's files and descriptions under `base` + "models/sample"; false
// on failure.
inline bool WriteWalkerFiles(const std::string& base)
{
    const std::string folder = base + "models/sample";
    std::filesystem::create_directories(folder);
    if (!SkinTool::WriteSampleWalker(folder) || !SkinTool::WriteSampleHero(folder))
        return false;
    for (const char* name : {"walker.txt", "walker_lod1.txt", "walker_anims.txt", "hero.txt", "hero_lod1.txt"})
        std::filesystem::copy_file(std::string(TESSALY_SOURCE_DIR) + "/data/data/models/sample/" + name,
                                   folder + "/" + name);
    return true;
}

class SkinFiles : public ResourceTest::FileSystemTest {
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        ASSERT_TRUE(WriteWalkerFiles(tree.Base()));
        manager = Tessaly::RegisterPlugin<Tessaly::SkinModelManager>(root);
        Tessaly::RegisterPlugin<Tessaly::SkinModelCal>(manager);
        Tessaly::RegisterPlugin<Tessaly::SkinModelInstanceCal>(manager);
        Tessaly::TypeCompatibilityTable::Build();
        StartFileSystem();
    }
    void TearDown() override
    {
        manager->Stop();
        FileSystemTest::TearDown();
    }

    // A model named `name` with the given LOD files, loaded on this thread.
    Tessaly::SkinModelCal* Load(const std::string& name, const std::string& file, const std::string& lod1 = "",
                                const std::string& lod2 = "", const std::string& lod3 = "")
    {
        auto* model = dynamic_cast<Tessaly::SkinModelCal*>(manager->GetOrCreate("SkinModel", name.c_str()));
        EXPECT_NE(model, nullptr);
        if (!model)
            return nullptr;
        model->File = file.c_str();
        model->Lod1File = lod1.c_str();
        model->Lod2File = lod2.c_str();
        model->Lod3File = lod3.c_str();
        model->onLoad();
        return model;
    }
    Tessaly::SkinModelCal* LoadWalker()
    {
        return Load("characters/walker", "models/sample/walker.txt", "models/sample/walker_lod1.txt");
    }

    Tessaly::SkinModelManager* manager = nullptr;
};

} // namespace SkinTest
