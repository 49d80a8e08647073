/*
 * Reads, prints and writes a camera record, a kind followed by a matrix, and gives the matrix to
 * the renderer; the kind only picks the name that Dump prints.
 */
#include "render/KivCamera.h"

#include "core/BinaryStream.h"
#include "render/Renderer.h"

#include <ostream>

KivCamera::KivCamera(BinaryReader& reader)
{
    // The kind is not checked, so an unknown value is kept and written back unchanged.
    kind = reader.ReadInt32();
    matrix = reader.ReadMatrix34();
}

void KivCamera::Dump(std::ostream& out) const
{
    switch (kind) {
    case SimpleCam:
        out << "KivCamera: SimpleCam\n";
        break;
    case LookatCam:
        out << "KivCamera: LookatCam\n";
        break;
    case OtherCam:
        out << "KivCamera: OtherCam\n";
        break;
    default:
        break;
    }
    matrix.Print(out);
}

void KivCamera::Apply(Renderer& renderer) const
{
    renderer.SetCameraMatrix(matrix);
}

void KivCamera::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteBlockHeader(writer, TypeId(), 1);
    writer.WriteInt32(kind);
    writer.WriteMatrix34(matrix);
}
