// Paints 60 rows of 16 bytes of the hex editor control offscreen (its own
// paint path, sectors cached after the first paint) and, in the same run on the
// same image, formats and draws the same 60 rows as one string per row with
// QPainter in the same font. Rounds alternate; medians are compared.
//   BENCH hex-paint ratio_to_strings=<control / strings> ours_s=<> strings_s=<>

#include "EditorCtrl.h"
#include "StorageKinds.h"

#include "Root/CRoot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRows = 60;
constexpr int kRounds = 300;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool makeImage(const QString& path)
{
    QByteArray bytes(1 << 20, '\0');
    QRandomGenerator random(11);
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    bytes[510] = 0; // no boot signature: no partition table to look for
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The row as one text: offset, the bytes in hexadecimal, the characters (a
// dot where the font has no glyph, as the control shows them).
QString rowText(const QByteArray& bytes, int row, const std::vector<bool>& glyphs)
{
    static const char digits[] = "0123456789ABCDEF";
    QString text = QStringLiteral("%1  ").arg(row * 16, 8, 10, QLatin1Char('0'));
    QString chars;
    for (int i = 0; i < 16; ++i) {
        const quint8 byte = quint8(bytes.at(row * 16 + i));
        text += QLatin1Char(digits[byte >> 4]);
        text += QLatin1Char(digits[byte & 0xF]);
        text += i == 7 ? QStringLiteral("   ") : QStringLiteral(" ");
        chars += byte < 0x20 || !glyphs[byte] ? QLatin1Char('.') : QChar(byte);
    }
    return text + QLatin1Char(' ') + chars;
}

double drawStrings(QImage& image, const QFont& font, const QByteArray& bytes, const std::vector<bool>& glyphs,
                   int lineHeight, int ascent)
{
    QElapsedTimer timer;
    timer.start();
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::white);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int row = 0; row < kRows; ++row)
        painter.drawText(4, 3 + lineHeight * (row + 1) + ascent, rowText(bytes, row, glyphs));
    painter.end();
    return double(timer.nsecsElapsed()) / 1e6;
}

double paintControl(HexEditor::EditorCtrl& editor, QImage& image)
{
    QElapsedTimer timer;
    timer.start();
    // The control alone, without its scroll bars.
    editor.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return double(timer.nsecsElapsed()) / 1e6;
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("disk.img"));
    if (!dir.isValid() || !makeImage(path)) {
        std::fprintf(stderr, "hex-paint: cannot write %s\n", qPrintable(path));
        return 1;
    }
    auto* root = new CRoot;
    CDevice* device = root->OpenImageFiles(StorageKindRawImage, {path}, DeviceKindFixed, 512, 0, 0);
    if (!device) {
        std::fprintf(stderr, "hex-paint: the image does not open\n");
        return 1;
    }
    int result = 0;
    {
        HexEditor::StorageDevice storage(device);
        HexEditor::EditorCtrl editor(&storage, true);
        editor.resize(1000, editor.headerHeight() + kRows * editor.lineHeight());
        editor.updateLayout();
        if (editor.visibleRowCount() != kRows) {
            std::fprintf(stderr, "hex-paint: %d rows shown\n", editor.visibleRowCount());
            result = 1;
        }
        const QByteArray bytes = storage.read(DiskArea(0, kRows * 16), true);
        QImage image(editor.size(), QImage::Format_ARGB32_Premultiplied);
        const QFont font = editor.editorFont;
        std::vector<bool> glyphs(256);
        for (int code = 0; code < 256; ++code)
            glyphs[size_t(code)] = QFontMetrics(font).inFont(QChar(code));
        std::vector<double> control;
        std::vector<double> strings;
        paintControl(editor, image);
        drawStrings(image, font, bytes, glyphs, editor.lineHeight(), editor.ascent);
        for (int round = 0; round < kRounds; ++round) {
            control.push_back(paintControl(editor, image));
            strings.push_back(drawStrings(image, font, bytes, glyphs, editor.lineHeight(), editor.ascent));
        }
        const double ours = median(control);
        const double peer = median(strings);
        std::printf("BENCH hex-paint ratio_to_strings=%.2f ours_s=%.6f strings_s=%.6f\n", ours / peer, ours / 1000,
                    peer / 1000);
    }
    root->DeleteIfIdle();
    return result;
}
