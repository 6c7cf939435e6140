// Parses arbitrary text as XML and reads each top-level element as the scene reads a scene file's
// (identity, attributes, nested objects at their indices) through the same reader, which refuses an
// element of a class that is not an entity (a singleton plug-in would answer itself, and deleting it
// would take the tree's own plug-in down); each entity made is deleted again, never added.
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
        Tessaly::Scene::ElementResult result;
        if (Tessaly::Entity* entity = scene.ReadEntityElement(element, result))
            entity->Delete();
    }
    return 0;
}
