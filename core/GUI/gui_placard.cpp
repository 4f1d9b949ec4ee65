/*
 * Shows an image with a line of text over it and reports how much room the two need. The text is
 * never stored: drawing and measuring both fetch it from the provider, and a message from the
 * provider asks for a new layout. The image and the font are each optional.
 */
#include "core/GUI/gui_placard.h"

#include <algorithm>
#include <climits>

#include "core/GUI/gui_image.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_packer.h"
#include "core/GUI/gui_palette.h"
#include "core/GUI/gui_text_provider.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"

namespace {
constexpr colr_enum k_text_colour = 89;
constexpr int k_text_min_height = 17;
constexpr int k_text_pad = 3;
} // namespace

gui_placard::gui_placard(int id, gui_text_provider* provider, const std::string& image, bkgnd_mode_t mode,
	gui_widget* parent, OGL_font* font)
	: gui_widget(-1, parent, 0), m_control_id(id), m_provider(provider), m_image(image), m_mode(mode), m_font(font)
{
	// Subscribing is what makes ReceiveMessage arrive when the text changes; without a provider
	// the text stays empty.
	if (m_provider)
		m_provider->text_subscribe(m_control_id, this, 0, 0);
}

std::string gui_placard::get_text()
{
	std::string text;
	if (m_provider)
		m_provider->get_text(m_control_id, text);
	return text;
}

void gui_placard::ReceiveMessage(long, long)
{
	// Both minimum sizes depend on the text, so both are invalidated.
	inval_repack(gui_repack_min_width | gui_repack_min_height);
}

void gui_placard::draw(OGL_draw_context* ctx, const int* bounds, const int*)
{
	int b[4];
	if (bounds)
		std::copy(bounds, bounds + 4, b);
	else
		get_bounds(b);
	const float alpha = get_opacity();
	// A missing image is logged by the cache and leaves the text alone (a plain plot would end
	// the program).
	if (!m_image.empty() && fetch_resource(m_image, 1, 1, 2, 0))
		gui_plot_bkgnd(ctx, m_image, m_mode, b[0], b[1], b[2], b[3], alpha);
	// Slot 89 is shared with other widgets, so it is filled again before each text.
	gui_set_color(3);
	const std::string text = get_text();
	if (text.empty() || !m_font)
		return;
	const float x = float(b[0] + b[2]) * 0.5f;
	const float y = m_font->aligned_y_for_box((float)b[1], (float)b[3]);
	ctx->draw_string(1, m_font, k_text_colour, k_text_colour, x, y, text, 0.0f, float(b[2] - b[0] - k_text_pad), 1,
		alpha);
}

int gui_placard::image_extent(bool width)
{
	const bool counts =
		m_mode == gui_bkgnd_stretch_x || m_mode == gui_bkgnd_stretch_y || m_mode == gui_bkgnd_stretch_xy;
	// Flood and zoom images adapt to the box and ask for no room.
	if (m_image.empty() || !counts)
		return 0;
	return width ? gui_resource_x(m_image, 1, 1, 2) : gui_resource_y(m_image, 1, 1, 2);
}

void gui_placard::minimum_width(int& out)
{
	out = image_extent(true);
	// With stretch_y the image alone sets the width, and a long text does not widen the placard.
	if (m_mode == gui_bkgnd_stretch_y || !m_font)
		return;
	const std::string text = get_text();
	// The larger of image and text wins: an image of 40 and a text measuring 50 give 53 with the
	// padding.
	if (!text.empty())
		out = std::max(out, gui_clamped_int(m_font->measure_string(text) + (float)k_text_pad, 0, INT_MAX / 2));
}

void gui_placard::minimum_height(int, int& out)
{
	out = image_extent(false);
	// Any text raises the height to at least 17, even when there is no font to draw it.
	if (!get_text().empty())
		out = std::max(out, k_text_min_height);
}
