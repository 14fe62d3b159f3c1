// SPDX-License-Identifier: LGPL-2.1-or-later
// The implementations of the stb parts the tool uses (picture decoding,
// scaling, PNG writing), compiled from Debian's stb headers. The Linux build links Debian's
// compiled libstb instead, which exists for Linux only.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
