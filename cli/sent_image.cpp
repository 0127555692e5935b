#include "sent_image.h"

#include <string>

std::size_t SentImage::Read(std::span<std::uint8_t> into) {
  const std::size_t n = file_.Read(into);
  bytes_ += n;
  // The source fills the whole span unless the file ends first; a request for a
  // whole block therefore sees past the measured end when the image grew.
  if (bytes_ > measuredSize_)
    throw ImageChanged("the image grew while it was being sent: more than the " +
                       std::to_string(measuredSize_) + " bytes measured before the upload");
  if (n < into.size() && bytes_ < measuredSize_)
    throw ImageChanged("the image was cut short while it was being sent: it ended after " +
                       std::to_string(bytes_) + " of the " + std::to_string(measuredSize_) +
                       " bytes measured before the upload");
  hash_.update(into.first(n));
  return n;
}
