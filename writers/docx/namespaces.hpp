// Namespace names of the package parts.
#pragma once

namespace velorin::writers::docx::ns {
// These are names, not places to fetch: XML readers compare them character by character, so a
// changed case or a trailing slash makes a different namespace and the elements are no longer
// recognised.
inline constexpr const char* kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char* kM = "http://schemas.openxmlformats.org/officeDocument/2006/math";
inline constexpr const char* kMc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
inline constexpr const char* kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kO = "urn:schemas-microsoft-com:office:office";
inline constexpr const char* kV = "urn:schemas-microsoft-com:vml";
inline constexpr const char* kW10 = "urn:schemas-microsoft-com:office:word";
inline constexpr const char* kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
// image_drawing_for also writes this as the uri of a:graphicData, which tells the reader what kind
// of graphic is inside.
inline constexpr const char* kPic = "http://schemas.openxmlformats.org/drawingml/2006/picture";
inline constexpr const char* kWp = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
inline constexpr const char* kContentTypes = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr const char* kPackageRels = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* kCoreProps = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
// The type of the relationship that leads to the core properties, not the namespace of their root
// element, which is kCoreProps.
inline constexpr const char* kCorePropsRel =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline constexpr const char* kExtendedProps =
    "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
inline constexpr const char* kCustomProps = "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties";
// Bound to the vt prefix in app_xml and custom_xml; vt:lpwstr needs it.
inline constexpr const char* kVt = "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";
inline constexpr const char* kDc = "http://purl.org/dc/elements/1.1/";
inline constexpr const char* kDcterms = "http://purl.org/dc/terms/";
inline constexpr const char* kDcmitype = "http://purl.org/dc/dcmitype/";
// Needed by the xsi:type on the dates in core_xml.
inline constexpr const char* kXsi = "http://www.w3.org/2001/XMLSchema-instance";
}  // namespace velorin::writers::docx::ns
