// What every dockable view shares without a window: its caption, the
// properties hook, and the process-wide view activation flag (set while a
// dockable view runs its activation, so floating windows can tell an
// activation they caused). GUI thread only.
#pragma once

#include <string>

namespace Docking {

class CDockChildWndBase {
  public:
    virtual ~CDockChildWndBase() = default;
    virtual std::string GetCaption() const { return caption_; }
    virtual void SetCaption(const std::string& text) { caption_ = text; }
    // Takes the display properties of the view's kind; nothing here.
    virtual void ApplyProperties() {}

  protected:
    CDockChildWndBase() = default;

  private:
    std::string caption_;
};

// True while a dockable view runs its activation.
bool IsInViewActivation();

// Sets the flag for its lifetime and clears it at the end, also when the
// scope is left by an exception.
class ViewActivationGuard {
  public:
    ViewActivationGuard();
    ~ViewActivationGuard();
    ViewActivationGuard(const ViewActivationGuard&) = delete;
    ViewActivationGuard& operator=(const ViewActivationGuard&) = delete;
};

}  // namespace Docking
