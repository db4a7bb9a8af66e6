// A shared library in the program's folder that is no language pack.
extern "C" __attribute__((visibility("default"))) int ZvLangTestPlain() {
    return 1;
}
