#include "gui/zezize_app.h"

#include <QApplication>

#include "base/language_modules.h"
#include "base/res_string.h"
#include "gui/protocol_box.h"
#include "zezize_ru.h"

int ZezizeMain(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Zezize");
    SetResourceModule(&ZezizeRussianTable);
    InstallProtocolBox();
    void* module = nullptr;
    CLanguageModules::Instance().SelectLanguage(&module);
    SetProtocolBoxUi(nullptr);
    return 0;
}
