// The cell texts a report list has laid out, kept for the next paint: a
// list repaints mostly the same texts every refresh, and laying a text out
// costs more than drawing it. At most kMaxTexts texts are kept; the cache
// starts again when full or when the font changes. GUI thread only.
#pragma once

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>

namespace QorControls {

class CListTextCache {
  public:
    static constexpr int kMaxTexts = 8192;

    // The font of the texts asked next.
    void SetFont(const QFont& font) {
        if (font == m_font) return;
        m_texts.clear();
        m_font = font;
    }
    // The text laid out in that font.
    const QStaticText& Get(const QString& text) {
        auto it = m_texts.find(text);
        if (it != m_texts.end()) return *it;
        if (m_texts.size() >= kMaxTexts) m_texts.clear();
        QStaticText laid(text);
        laid.setTextFormat(Qt::PlainText);
        laid.prepare(QTransform(), m_font);
        return *m_texts.insert(text, laid);
    }

  private:
    QFont m_font;
    QHash<QString, QStaticText> m_texts;
};

}  // namespace QorControls
