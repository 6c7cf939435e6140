#include "game/ai/PathFinderGraph.h"

#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "game/ai/NavigationGrid.h"

#include <string>

using namespace Tessaly;

bool PathFinderGraph::LoadNavMap(const char* name)
{
    NavigationGrid::Clear();
    FileSystem* files = FileSystem::Instance();
    if (!files || !name)
        return false;
    const std::string path = std::string("navmaps/") + name + ".bin";
    File* file = files->OpenFile(path.c_str(), 0);
    if (!file)
        return false;
    const bool whole = file->GetLength() == uint32_t(NavigationGrid::kCellCount) && file->GetData();
    if (whole)
        NavigationGrid::Fill(file->GetData(), file->GetLength());
    file->Delete();
    return whole;
}
