// An XML document over a TinyXML document named by its path (normally relative to the base
// folder): parsed from text, re-read from a loose file that overrides it, and saved. Text nested
// deeper than MaxXMLNesting or with more than MaxXMLAttributes attributes on one element is refused
// with an error before TinyXML sees it.
#pragma once

#include "engine/resource/ITiXMLElement.h"
#include "engine/resource/LooseFiles.h"

#include <cstddef>

class TiXmlDocument;

class ITiXMLDoc : public ITiXMLElement {
public:
    // `hostPath`: the name is a real absolute path that the engine itself keeps (the settings
    // folder), never a data name; otherwise the name lies under the base folder.
    explicit ITiXMLDoc(const char* name, bool hostPath = false);
    ~ITiXMLDoc() override;

    // Parses the first `length` bytes of `text`, up to the first NUL among them, into the
    // document; text out of bounds is refused (logged) and leaves the document as it was.
    void ParseText(const char* text, std::size_t length);
    // Reads the loose file named by the document's path, found without regard to case. When it
    // parses, its content replaces the document's; when it does not, it replaces it only if the
    // document holds no good content; when it is out of bounds it never does. True when the
    // content was replaced.
    bool LoadFile();
    // True when a loose file at the document's path would override its packed text.
    bool HasLooseCopy() const;
    // Writes the whole document to its path through a temporary file; false, with an error in
    // the log and the old file untouched, when it cannot be written.
    bool SaveFile();

    const char* GetName() const;
    TiXmlDocument* GetDocument() const;

private:
    // Where the document's file lies.
    Tessaly::LoosePath Path() const;

    bool hostPath_;
};
