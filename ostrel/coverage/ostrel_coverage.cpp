// ostrel_coverage [FOLDER]: checks the English pack against the terminal's
// built-in Russian table. The pack is listed and loaded from FOLDER (the
// program's own folder when none is given) the way the terminal does it,
// as language 1 of the futures terminal. Prints what the translation lacks
// and adds, the missing menu commands, dialog controls and bitmaps and the
// texts whose placeholders differ from the Russian ones; exits 0 when only
// the expected ids are missing or extra and every text reads its arguments
// as the Russian one does, 1 when not, 2 when the pack cannot be loaded.
#include <cstdio>
#include <set>
#include <string>

#include "base/language_modules.h"
#include "base/res_string.h"
#include "pack_coverage.h"
#include "plat/process.h"
#include "zezize_ru.h"

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: ostrel_coverage [FOLDER]\n");
        return 2;
    }
    const std::string folder = argc == 2 ? argv[1] : plat::ExecutableDir();
    // The hedge and trust-management marks' captions and explanations have no
    // English text: with the pack they read as empty. Dialog 225 and string
    // 985 are the pack's own; the terminal never loads them.
    const std::set<uint32_t> absent = {1762, 1763, 1764, 1765, 2932, 2933, 2934, 2935,
                                       3318, 3319, 3320, 3321, 3368, 3369, 3370, 3371};
    const std::set<ostrel::ItemRef> allowed_extra = {
        {ostrel::ItemRef::kDialog, 225, 0, true},
        {ostrel::ItemRef::kString, 985, 0},
    };

    SetResourceModule(&ZezizeRussianTable);
    CLanguageModules modules(kZezizeLangIdentity, folder);
    void* module = nullptr;
    if (!modules.SelectLanguage(1, &module) || modules.GetCurrentLanguage() != 1 ||
        GetResourceModule() == &ZezizeRussianTable) {
        std::fprintf(stderr, "ostrel_coverage: no English pack of the futures terminal in %s\n",
                     folder.c_str());
        return 2;
    }
    const ostrel::CoverageReport report =
        ostrel::CompareTables(ZezizeRussianTable, *GetResourceModule(), absent);
    std::fputs(ostrel::FormatReport(report).c_str(), stdout);
    return ostrel::Passes(report, absent, allowed_extra) ? 0 : 1;
}
