// CWorkplaceApp: the application base that owns the workplace document
// (base/workplace_doc.h): made empty by InitInstance, filled from the
// workplace file by OpenWorkplace at start-up, written by SaveWorkplace when
// the main frame saves its configuration, and dropped unsaved by
// ExitInstance. The terminal's application object derives from it; the
// framework's own initialisation and exit are the two hooks below.
//
// One application object per process: Current() is the one living, which
// the frames store their placements through. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "base/workplace_doc.h"

class CWorkplaceApp {
  public:
    CWorkplaceApp();
    virtual ~CWorkplaceApp();
    CWorkplaceApp(const CWorkplaceApp&) = delete;
    CWorkplaceApp& operator=(const CWorkplaceApp&) = delete;

    // The application object of the process, or null.
    static CWorkplaceApp* Current();

    // The framework's initialisation; when it fails, its result. Otherwise
    // the empty document is made and the answer is true.
    virtual bool InitInstance();
    // Drops the document without saving it (its modified flag cleared
    // first), then the framework's exit, whose result it answers.
    virtual int ExitInstance();

    // Reads the file at `path` into the document, or makes it new and empty
    // when no file is there; the document's path becomes `path` either way.
    // False without a document or when the file cannot be read.
    bool OpenWorkplace(const std::string& path);
    // Writes the document under its path; false without a document or when
    // it cannot be written.
    bool SaveWorkplace();

    CWorkplaceDoc* GetWorkplaceDoc() const { return m_pWorkplaceDoc.get(); }

  protected:
    virtual bool FrameworkInitInstance() { return true; }
    virtual int FrameworkExitInstance() { return 0; }

  private:
    std::unique_ptr<CWorkplaceDoc> m_pWorkplaceDoc;
};

// The workplace file of a program: "./ini/<program>.wnd" under the working
// folder ("Zezize", "Vireza").
std::string WorkplaceFilePath(const std::string& program);
