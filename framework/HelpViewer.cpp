/*
 * Finds the help file on disk, reads it whole as UTF-8 HTML and shows it scrolled to one anchor.
 * Both the file and the topic are checked before the window is touched, so a failed request leaves
 * an open help page as it was. Later requests reuse the same window through one guarded pointer.
 */
#include "framework/HelpViewer.h"

#include "framework/Application.h"
#include "framework/Window.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// Turns null by itself when the dialog is deleted, which closing it causes; the next request then
// builds a new one.
QPointer<QDialog> g_helpWindow;

} // namespace

std::string FindHelpFile(const std::string& fileName) {
    const QString dir = QCoreApplication::applicationDirPath();
    const QString name = QString::fromStdString(fileName);
    // The program's own folder wins; from /usr/bin the second candidate is /usr/share/vlm7203-sfp.
    for (const QString& candidate : {dir + QStringLiteral("/") + name,
                                     dir + QStringLiteral("/../share/vlm7203-sfp/") + name}) {
        if (QFile::exists(candidate)) {
            return QDir::cleanPath(candidate).toStdString();
        }
    }
    return {};
}

bool ShowHelpTopic(CWindow* owner, const std::string& fileName, unsigned contextNumber) {
    const std::string path = FindHelpFile(fileName);
    QFile file(QString::fromStdString(path));
    if (path.empty() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ShowMessageBox("The help file " + fileName + " was not found next to the program.");
        return false;
    }
    const QString text = QString::fromUtf8(file.readAll());
    // Topics are anchors named after their context numbers.
    const QString anchor = QStringLiteral("context-%1").arg(contextNumber);
    // The closing quote matters: without it topic 12 would also match context-120.
    if (!text.contains(QStringLiteral("name=\"%1\"").arg(anchor))) {
        ShowMessageBox("The help file " + fileName + " has no topic " +
                       std::to_string(contextNumber) + ".");
        return false;
    }
    if (g_helpWindow.isNull()) {
        // The owner counts only at creation; later calls keep the first parent.
        QWidget* parent = owner != nullptr ? owner->GetWidget() : nullptr;
        auto* window = new QDialog(parent, Qt::Window);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QStringLiteral("Help"));
        auto* browser = new QTextBrowser(window);
        browser->setObjectName(QStringLiteral("helpText"));
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(browser);
        window->resize(480, 400);
        g_helpWindow = window;
    }
    auto* browser = g_helpWindow->findChild<QTextBrowser*>(QStringLiteral("helpText"));
    browser->setHtml(text);
    browser->scrollToAnchor(anchor);
    g_helpWindow->show();
    g_helpWindow->raise();
    return true;
}
