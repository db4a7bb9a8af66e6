// Stands in for the desktop's handlers of the given schemes while it lives
// (QDesktopServices::setUrlHandler) and keeps every address handed to them.
#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace QorControls::test {

class UrlRecorder : public QObject {
    Q_OBJECT

  public:
    explicit UrlRecorder(QStringList schemes = {QStringLiteral("http"), QStringLiteral("https"),
                                                QStringLiteral("mailto")})
        : schemes_(std::move(schemes)) {
        for (const QString& scheme : schemes_)
            QDesktopServices::setUrlHandler(scheme, this, "Record");
    }
    ~UrlRecorder() override {
        for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> urls;

  public slots:
    void Record(const QUrl& url) { urls.push_back(url); }

  private:
    QStringList schemes_;
};

}  // namespace QorControls::test
