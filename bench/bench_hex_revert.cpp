// Types 5,000 single bytes into the text column of the hex editor control
// (offscreen, over a raw image opened through the kernel as a disk), each one
// change of the undo list, then runs Revert changes with its question
// answered Yes, in rounds with a fresh control each. The figure is the median
// revert alone; the median typing is reported beside it.
//   BENCH hex-revert-5000 seconds=<revert> typing_seconds=<> rounds=<> bytes_restored=<0 or 1>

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

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kEdits = 5000;
// Edits spread over many sectors, a few per sector.
constexpr quint64 kStride = 37;
constexpr int kRounds = 11;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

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
    std::vector<double> typingSeconds, revertSeconds;
    bool restored = true;
    {
        HexEditor::StorageDevice storage(device);
        AnswerYes yes;
        for (int round = 0; round < kRounds; ++round) {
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
            typingSeconds.push_back(double(typing.nsecsElapsed()) / 1e9);
            if (editor.undoList().entries().size() != kEdits) {
                std::fprintf(stderr, "hex-revert-5000: %d changes recorded, not %d\n",
                             editor.undoList().entries().size(), kEdits);
                status = 1;
            }

            Message::setPresenter(&yes);
            QElapsedTimer revert;
            revert.start();
            editor.confirmRevert();
            revertSeconds.push_back(double(revert.nsecsElapsed()) / 1e9);
            Message::setPresenter(nullptr);

            restored = restored && editor.undoList().entries().isEmpty() &&
                       storage.read(DiskArea(0, kEdits * kStride), true) == bytes.left(int(kEdits * kStride));
        }
        std::printf("BENCH hex-revert-5000 seconds=%.4f typing_seconds=%.4f rounds=%d bytes_restored=%d\n",
                    median(revertSeconds), median(typingSeconds), kRounds, restored ? 1 : 0);
        if (!restored)
            status = 1;
    }
    root->DeleteIfIdle();
    return status;
}
