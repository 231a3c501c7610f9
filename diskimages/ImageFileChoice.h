#pragma once

class FeatureSheet;
class PathEditCtrl;

namespace DiskImages {

// The path row of a page that opens an image that exists already: its label,
// the file dialog's title and filter, and the page's completeness following it.
void ChooseAnExistingImage(PathEditCtrl* path, FeatureSheet* sheet);

}
