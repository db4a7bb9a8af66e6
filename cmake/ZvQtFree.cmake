# The folders of the desktop programs that never use Qt, as a pattern on
# paths relative to the source folder: the messaging layer, the stores and
# application core, every core/ folder under terminal/ and the launcher's
# core, and the options terminal's base (options/base).
set(ZV_QT_FREE_FOLDERS "^terminal/(ext|base)/|^terminal/(.+/)?core/|^vordane/core/|^options/base/")
