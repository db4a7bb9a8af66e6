// CUpdateNotification: how the update helper reports a download to whoever
// started it (the update document). Every operation does nothing unless
// overridden. They are called on the thread that runs the download, in
// this order: OnDownloadStarted; for each file OnFileBegin, OnDataBegin,
// OnDataReceived for each block, OnDataEnd, OnFileEnd; then
// OnDownloadCompleted, or OnDownloadAborted once when the user stopped it.
// A download that fails ends with neither: its exception reaches the
// caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CUpdateNotification {
  public:
    virtual ~CUpdateNotification() = default;
    virtual void OnDownloadStarted() {}
    virtual void OnDataBegin() {}
    virtual void OnDataEnd() {}
    virtual void OnDataReceived(const char* /*buffer*/, size_t /*count*/) {}
    // size: the server's size of the file in bytes, -1 when it gave none.
    virtual void OnFileBegin(const std::string& /*remote*/, const std::string& /*local*/,
                             int64_t /*size*/) {}
    virtual void OnFileEnd(const std::string& /*remote*/, const std::string& /*local*/,
                           int64_t /*size*/) {}
    virtual void OnDownloadAborted() {}
    virtual void OnDownloadCompleted() {}
};
