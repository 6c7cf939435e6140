// An XML document over a TinyXML document named by its path (normally relative to the base
// folder): parsed from text, re-read from a loose file that overrides it, and saved.
#pragma once
#include "engine/resource/ITiXMLElement.h"

class TiXmlDocument;

class ITiXMLDoc : public ITiXMLElement {
public:
    explicit ITiXMLDoc(const char* name);
    ~ITiXMLDoc() override;

    // Parses `text` into the document.
    void ParseText(const char* text);
    // Reads the loose file named by the document's path, found without regard to case. When it
    // parses, its content replaces the document's; when it does not, it replaces it only if the
    // document holds no good content. True when the content was replaced.
    bool LoadFile();
    // Writes the whole document to its path through a temporary file; false, with an error in
    // the log and the old file untouched, when it cannot be written.
    bool SaveFile();

    const char* GetName() const;
    TiXmlDocument* GetDocument() const;
};
