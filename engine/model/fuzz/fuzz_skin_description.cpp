// Feeds arbitrary bytes as a set of description files: the input is split at each "\n@@" into
// files "d/0.txt", "d/1.txt", ... that include each other by those names; the reader walks
// "d/0.txt" and hands every line to a target that only counts.
#include "engine/model/SkinDescription.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

class CountingDescriptionTarget : public Tessaly::SkinDescriptionTarget {
public:
    std::vector<std::string> files;
    std::size_t calls = 0;

    std::string ReadDescription(const std::string& path) override
    {
        for (std::size_t i = 0; i < files.size(); ++i)
            if (path == "d/" + std::to_string(i) + ".txt")
                return files[i];
        return {};
    }
    void SetScale(float) override { ++calls; }
    void LoadSkeleton(const std::string&, int) override { ++calls; }
    void LoadAnimSkeleton(const std::string&, int) override { ++calls; }
    void LoadMesh(const std::string&, const std::string&, int) override { ++calls; }
    void LoadAnimation(const std::string&, const std::string&, bool, int) override { ++calls; }
    void AddCallback(const std::string&, const Tessaly::AnimationCallback&, int) override { ++calls; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size > 65536)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    CountingDescriptionTarget target;
    std::size_t start = 0;
    while (true) {
        const std::size_t split = text.find("\n@@", start);
        target.files.push_back(text.substr(start, split == std::string::npos ? std::string::npos : split - start));
        if (split == std::string::npos)
            break;
        start = split + 3;
    }
    Tessaly::SkinDescription::Parse(target, "d/0.txt", 0);
    return 0;
}
