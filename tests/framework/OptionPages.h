/*
 * Gives the framework tests a sheet they can drive from outside: the constructor builds the
 * widgets, edits to the text raise completeChanged, and completeStatus judges the current text.
 * Loading and saving move the text between the line edit and the element settingsElement returns,
 * then pass the same element to the base class.
 */
#pragma once

// A small option page for the page and dialog tests: one text value stored
// as the attribute "value" of its element, an error while it is empty, and an
// optional group box.

#include "FeatureSheet.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

class TestPage : public FeatureSheet {
public:
    TestPage(const QString& key, quint16 attributes, QWidget* parent = nullptr, const QString& name = QString(),
             QGroupBox* box = nullptr)
        : FeatureSheet(attributes, parent, name), m_key(key), m_box(box)
    {
        auto* layout = new QVBoxLayout(this);
        if (m_box) {
            // The page becomes the parent, so Qt deletes the box with it; the caller must not.
            m_box->setParent(this);
            layout->addWidget(m_box);
        }
        edit = new QLineEdit(this);
        layout->addWidget(edit);
        connect(edit, &QLineEdit::textChanged, this, &FeatureSheet::completeChanged);
        // Runs here, with the widgets in place, because a virtual call from the base constructor
        // would not reach the overrides below.
        setupSheet();
    }

    QString key() const override { return m_key; }
    QString title() const override { return QStringLiteral("Page ") + m_key; }
    QGroupBox* groupBox() const override { return m_box; }
    quint32 completeStatus(QString& message) override
    {
        // The base goes first; its bits are kept by |= and its text by appending.
        quint32 status = FeatureSheet::completeStatus(message);
        if (edit->text().isEmpty()) {
            message += QStringLiteral("Enter a value");
            status |= WidgetStatus::Error;
        }
        return status;
    }
    void loadXml(SettingsXmlElement element) override
    {
        // A missing attribute reads as "default", the same text resetDefaults sets.
        edit->setText(settingsElement(element).readString({QStringLiteral("value"), QStringLiteral("default")}));
        FeatureSheet::loadXml(element);
    }
    void saveXml(SettingsXmlElement element, bool saveDocument) override
    {
        // Written before the base call, which receives saveDocument, so a document saved there
        // already holds the new text.
        settingsElement(element).writeAttribute(QStringLiteral("value"), edit->text());
        FeatureSheet::saveXml(element, saveDocument);
    }
    void resetDefaults() override { edit->setText(QStringLiteral("default")); }
    void enterSheet(const QVariant& data) override { entered << data.toString(); }

    QLineEdit* edit = nullptr;
    QStringList entered;

private:
    QString m_key;
    QGroupBox* m_box;
};
