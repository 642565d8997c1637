#pragma once
// Small PDFs written at test time: pages of Helvetica text, blank pages and
// a page holding only an image (a "scan"). The cross-reference table is
// computed, so MuPDF reads them without repair.
#include <string>
#include <vector>

namespace quillory::testing {

// One page's content stream; "" for a blank page.
inline std::string text_page(const std::string& latin_text) {
  return "BT /F1 24 Tf 72 700 Td (" + latin_text + ") Tj ET";
}
// A 2x2 red/blue picture scaled over the page, with no text at all.
inline std::string scanned_page() {
  return "q 400 0 0 400 100 300 cm BI /W 2 /H 2 /CS /RGB /BPC 8 /F /AHx ID "
         "ff0000 0000ff 0000ff ff0000> EI Q";
}

inline std::string make_pdf(const std::vector<std::string>& pages) {
  std::vector<std::string> objects;
  const size_t n = pages.size();
  std::string kids;
  for (size_t i = 0; i < n; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (size_t i = 0; i < n; ++i) {
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
        "<< /F1 3 0 R >> >> /Contents " +
        std::to_string(5 + 2 * i) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(pages[i].size()) + " >>\nstream\n" + pages[i] +
                      "\nendstream");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    std::string num = std::to_string(off);
    pdf += std::string(10 - num.size(), '0') + num + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace quillory::testing
