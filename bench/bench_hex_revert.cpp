// Types 5,000 single bytes into the text column of the hex editor control
// (offscreen, over a raw image opened through the kernel as a disk), each one
// change of the undo list, then runs Revert changes with its question
// answered Yes. The figure is the revert alone; the typing is reported beside it.
//   BENCH hex-revert-5000 seconds=<revert> typing_seconds=<> bytes_restored=<0 or 1>

#include "EditorCtrl.h"
#include "HexBenchImage.h"
#include "StorageKinds.h"

#include "Message.h"

#include "Root/CRoot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kEdits = 5000;
// Edits spread over many sectors, a few per sector.
constexpr quint64 kStride = 37;

class AnswerYes : public Message::Presenter {
public:
    void run(Message& box) override { box.button(QMessageBox::Yes)->click(); }
};

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("revert.img"));
    const QByteArray bytes = writeRandomImage(path, 4 << 20, 5);
    if (!dir.isValid() || bytes.isEmpty()) {
        std::fprintf(stderr, "hex-revert-5000: cannot write the image in %s\n", qPrintable(dir.path()));
        return 1;
    }

    CRoot* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, 512, 0, 0);
    if (!device) {
        std::fprintf(stderr, "hex-revert-5000: the kernel cannot open %s\n", qPrintable(path));
        return 1;
    }
    int status = 0;
    {
        HexEditor::StorageDevice storage(device);
        HexEditor::EditorCtrl editor(&storage, false);
        editor.resize(1000, 700);
        editor.caret.area = HexEditor::TextColumn;

        QElapsedTimer typing;
        typing.start();
        for (int i = 0; i < kEdits; ++i) {
            editor.setCaretOffset(quint64(i) * kStride);
            QKeyEvent key(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, QString(QChar('a' + i % 26)));
            QApplication::sendEvent(&editor, &key);
        }
        const double typingSeconds = double(typing.nsecsElapsed()) / 1e9;
        if (editor.undoList().entries().size() != kEdits) {
            std::fprintf(stderr, "hex-revert-5000: %d changes recorded, not %d\n",
                         editor.undoList().entries().size(), kEdits);
            status = 1;
        }

        AnswerYes yes;
        Message::setPresenter(&yes);
        QElapsedTimer revert;
        revert.start();
        editor.confirmRevert();
        const double revertSeconds = double(revert.nsecsElapsed()) / 1e9;
        Message::setPresenter(nullptr);

        const bool restored = editor.undoList().entries().isEmpty() &&
                              storage.read(DiskArea(0, kEdits * kStride), true) == bytes.left(int(kEdits * kStride));
        std::printf("BENCH hex-revert-5000 seconds=%.4f typing_seconds=%.4f bytes_restored=%d\n", revertSeconds,
                    typingSeconds, restored ? 1 : 0);
        if (!restored)
            status = 1;
    }
    root->DeleteIfIdle();
    return status;
}
