// The licence paragraphs shown in the licences panel.
#pragma once

#include <QVariantList>

namespace dunmarr::app {

// Built from the compiled-in notice and third-party document; rows are maps
// with "text" and "heading".
QVariantList license_paragraph_rows();

}  // namespace dunmarr::app
