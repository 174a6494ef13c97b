/*
 * Shows update messages, either as a real modal message box or, while the test hook is armed, by
 * recording them and answering without any window. The hook is one process-wide object created on
 * first use. queueAnswers and setAnswerer arm it, resetTestHook disarms and empties it, and
 * shownBoxes returns the record. An answerer takes precedence over queued answers; with neither, a
 * recorded box answers false.
 */
#include "update/widgets/UpdateMessageBox.h"

#include <QMessageBox>
#include <QPushButton>
#include <QQueue>

namespace zarq {

namespace {

// armed switches show to recording; answers are used first in, first out; shown keeps every box in
// the order it finished.
struct TestHook {
    bool armed = false;
    QQueue<bool> answers;
    UpdateMessageBox::Answerer answerer;
    QList<UpdateMessageBox::Shown> shown;
};

TestHook& hook() {
    static TestHook instance;
    return instance;
}

// Query has no case of its own, so it falls to the default and gets the caption "Information".
QString captionOf(UpdateMessageBox::Kind kind) {
    switch (kind) {
    case UpdateMessageBox::Kind::Confirm:
        return QStringLiteral("Confirm");
    case UpdateMessageBox::Kind::Error:
        return QStringLiteral("Error");
    default:
        return QStringLiteral("Information");
    }
}

// "\r\n" is replaced first so that it becomes one newline, not two; "a\r\nb\rc" becomes "a\nb\nc".
QString withLineBreaks(const QString& text) {
    QString out = text;
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

} // namespace

bool UpdateMessageBox::show(Kind kind, const QString& text, QWidget* parent) {
    const QString caption = captionOf(kind);
    const QString shownText = withLineBreaks(text);
    TestHook& h = hook();
    if (h.armed) {
        Shown shown{kind, caption, shownText, false};
        if (h.answerer) {
            // The copy keeps the function alive even if the answerer calls setAnswerer or
            // resetTestHook while it runs.
            const Answerer answerer = h.answerer; // it may re-enter
            shown.answer = answerer(shown);
        } else if (!h.answers.isEmpty()) {
            shown.answer = h.answers.dequeue();
        }
        // The box is recorded after it has its answer, so any box the answerer shows from inside
        // is listed before this one.
        hook().shown.append(shown);
        return shown.answer;
    }

    QMessageBox box(parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowTitle(caption);
    box.setText(shownText);
    // Plain text, so markup-like text in the message is shown literally.
    box.setTextFormat(Qt::PlainText);
    switch (kind) {
    case Kind::Information:
    case Kind::Error: {
        box.setIcon(kind == Kind::Error ? QMessageBox::Critical : QMessageBox::Information);
        // Standard buttons: their texts follow the user's language (QtTranslation).
        QPushButton* ok = box.addButton(QMessageBox::Ok);
        box.setDefaultButton(ok);
        // Esc and closing both count as OK, and these kinds always return true.
        box.setEscapeButton(ok);
        box.exec();
        return true;
    }
    case Kind::Query:
    case Kind::Confirm: {
        box.setIcon(kind == Kind::Query ? QMessageBox::Information : QMessageBox::Question);
        QPushButton* yes = box.addButton(QMessageBox::Yes);
        QPushButton* no = box.addButton(QMessageBox::No);
        box.setDefaultButton(yes);
        // Esc means No. Closing the box also yields false, since only a click on Yes matches.
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes;
    }
    }
    // Reached only for a value outside the four kinds.
    return false;
}

void UpdateMessageBox::queueAnswers(std::initializer_list<bool> answers) {
    TestHook& h = hook();
    // Arms the hook even for an empty list; after the queue runs out, every box answers false.
    h.armed = true;
    for (bool a : answers)
        h.answers.enqueue(a);
}

void UpdateMessageBox::setAnswerer(Answerer answerer) {
    TestHook& h = hook();
    h.armed = true;
    h.answerer = std::move(answerer);
}

void UpdateMessageBox::resetTestHook() {
    // Assigning a fresh hook disarms it and drops the queue, the answerer and the record.
    hook() = TestHook{};
}

QList<UpdateMessageBox::Shown> UpdateMessageBox::shownBoxes() {
    return hook().shown;
}

} // namespace zarq
