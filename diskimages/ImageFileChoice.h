#pragma once

#include <QString>

class FeatureSheet;
class PathEditCtrl;

namespace DiskImages {

// The path row of a page that opens an image that exists already: its label,
// the file dialog's title and filter, and the page's completeness following it.
void ChooseAnExistingImage(PathEditCtrl* path, FeatureSheet* sheet);

// The page's status with an error and its words added unless the row names
// an image file that exists.
quint32 ExistingImageStatus(const PathEditCtrl* path, quint32 status, QString& message);

}
