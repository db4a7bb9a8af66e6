/*
 * Sets a process-wide flag for the lifetime of a guard; the flag keeps no count of nested guards.
 */
#include "docking/core/dock_child.h"

namespace Docking {
namespace {

bool g_in_view_activation = false;

}  // namespace

bool IsInViewActivation() {
    return g_in_view_activation;
}

ViewActivationGuard::ViewActivationGuard() {
    g_in_view_activation = true;
}

ViewActivationGuard::~ViewActivationGuard() {
    g_in_view_activation = false;
}

}  // namespace Docking
