// Parses arbitrary text as XML and reads each top-level element as an object element (identity,
// attributes, nested objects at their indices), as scene and resource files are read; each object
// made is deleted again.
#include "FuzzScene.h"

#include "engine/resource/ITiXMLDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::string base;
    Tessaly::Scene& scene = FuzzBase::StartScene(base);
    ITiXMLDoc document("fuzz.xml");
    document.ParseText(reinterpret_cast<const char*>(data), size);
    for (Tessaly::IXMLElement* element = document.FirstChildElement(nullptr); element;
         element = element->NextSiblingElement()) {
        int depth = 0;
        if (Tessaly::PluginNode* object = scene.LoadObject(element, depth))
            object->Delete();
    }
    return 0;
}
