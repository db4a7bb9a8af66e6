/*
 * Keeps one global pointer to the most recently constructed selections object; a destructor clears
 * it only while it still points to that object.
 */
#include "base/selections/app_selections.h"

namespace {
CAppSelections* g_current = nullptr;
}

CAppSelections::CAppSelections(const FutInfoStoreRef& store)
    : selections(store), own_codes_all(store), own_codes(store), deal_codes(store) {
    g_current = this;
}

CAppSelections::~CAppSelections() {
    if (g_current == this) g_current = nullptr;
}

CAppSelections* CAppSelections::Current() {
    return g_current;
}
