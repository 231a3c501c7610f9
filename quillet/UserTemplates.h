#pragma once

// The user's own file types: a templates document of the user's choosing,
// whose path quillet.ini keeps. The file-type panel lists its templates
// beside the built-in types and the search by signatures looks for them.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The chosen document's path (empty: none) and the text read from it.
QString userTemplatesPath();
QString userTemplatesText();
// Reads the document at path (empty: drops the templates). False, with the
// reason in *error, when it cannot be read; the templates in use stay.
bool setUserTemplatesPath(const QString& path, QString* error);
// Keeps the path without reading it, as the settings load does; the text is
// read when first asked for.
void restoreUserTemplatesPath(const QString& path);

// What the panel's Templates button asks for the document with; tests put
// their own answer in place of the file dialog (null: the dialog).
using TemplatesChooser = std::function<QString(QWidget* parent, const QString& start)>;
void setTemplatesChooser(TemplatesChooser chooser);
QString chooseTemplatesFile(QWidget* parent);
