// The account's avatar: downloaded from the address in the user's claims, cut to a circle and
// stored as store/<account id>/avatar.png, as privately as the tokens (see yq_account_store.h); a
// picture stored earlier stands in when that fails.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "core/TEX/TEX_decoders.h"
#include "core/TEX/TEX_writers.h"
#include "core/files/ymap.h"
#include "core/installer/http_download.h"
#include "core/installer/yq_account_mgr.h"
#include "core/installer/yq_account_store.h"
#include "core/thread/UTL_message.h"
#include "core/types/log.h"
#include "core/types/log_text.h"
#include "core/types/program_info.h"

void apply_circular_mask(unsigned char* pixels, int w, int h)
{
	if (!pixels || w <= 0 || h <= 0)
		return;
	const float cx = (float)w * 0.5f;
	const float cy = (float)h * 0.5f;
	const float e = 1.0f / cx;
	for (int y = 0; y < h; ++y)
		for (int x = 0; x < w; ++x)
		{
			const float dx = (float)x - cx;
			const float dy = (float)y - cy;
			const float d = std::sqrt(dx * dx + dy * dy) / cx;
			unsigned char a;
			if (d <= 1.0f - e)
				a = 255;
			else if (d < 1.0f)
				a = (unsigned char)(int)((1.0f - d) / e * 255.0f);
			else
				a = 0;
			pixels[((size_t)y * (size_t)w + (size_t)x) * 4 + 3] = a;
		}
}

namespace {

// Names of the stored picture and of the download in the decoder's messages.
const std::string k_avatar_file_name = "avatar.png";
const std::string k_avatar_message_name = "user_avatar.png";

} // namespace

// Named, not file-local: the fetch coroutine's frame holds these.
namespace yq_avatar_fetch {
enum avatar_type
{
	avatar_unsupported,
	avatar_png,
	avatar_jpeg,
};

struct pixel_buffer
{
	unsigned char* pixels = nullptr;
	bool from_malloc = false;
	~pixel_buffer()
	{
		if (from_malloc)
			std::free(pixels);
		else
			delete[] pixels;
	}
};
} // namespace yq_avatar_fetch
using yq_avatar_fetch::avatar_type;
using yq_avatar_fetch::avatar_unsupported;
using yq_avatar_fetch::avatar_png;
using yq_avatar_fetch::avatar_jpeg;
using yq_avatar_fetch::pixel_buffer;

namespace {

// The first "Content-Type:" line (this exact case) that names an image type decides.
avatar_type type_of(const std::vector<std::string>& headers, std::string& last_considered)
{
	for (const std::string& line : headers)
	{
		if (line.find("Content-Type:") == std::string::npos)
			continue;
		if (line.find("image/jpeg") != std::string::npos)
			return avatar_jpeg;
		if (line.find("image/png") != std::string::npos)
			return avatar_png;
		last_considered = line;
	}
	return avatar_unsupported;
}

uint32_t big_endian(const std::vector<uint8_t>& b, size_t at, int bytes)
{
	uint32_t v = 0;
	for (int i = 0; i < bytes; ++i)
		v = (v << 8) | b[at + (size_t)i];
	return v;
}

// The picture's size as its header states it, read before anything is decoded: a few kilobytes
// can announce a picture of gigabytes. False when no size can be read.
bool stated_size(avatar_type type, const std::vector<uint8_t>& b, uint32_t& width, uint32_t& height)
{
	if (type == avatar_png)
	{
		// The signature, then the IHDR chunk, which must come first: length, type, width, height.
		static const uint8_t k_start[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
		if (b.size() < sizeof k_start + 8 || !std::equal(std::begin(k_start), std::end(k_start), b.begin()))
			return false;
		width = big_endian(b, 16, 4);
		height = big_endian(b, 20, 4);
		return true;
	}
	// JPEG: the segments after the start of image, up to the first frame header (SOF0 to SOF15
	// but DHT, JPG and DAC), which holds precision, height and width.
	if (b.size() < 4 || b[0] != 0xff || b[1] != 0xd8)
		return false;
	size_t at = 2;
	while (at < b.size())
	{
		if (b[at] != 0xff)
			return false;
		while (at < b.size() && b[at] == 0xff)
			++at; // fill bytes
		if (at >= b.size())
			return false;
		const uint8_t marker = b[at++];
		if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8))
			continue; // no length follows
		if (marker == 0xd9 || marker == 0xda || at + 2 > b.size())
			return false; // the image or its scan begins before any frame header
		const uint32_t length = big_endian(b, at, 2);
		if (length < 2)
			return false;
		if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
		{
			if (length < 7 || at + 7 > b.size())
				return false;
			height = big_endian(b, at + 3, 2);
			width = big_endian(b, at + 5, 2);
			return height > 0 && width > 0;
		}
		at += length;
	}
	return false;
}

std::string avatar_url(const Json::Value& claims)
{
	if (!claims.isObject() || !claims["orrinth"].isObject())
		return std::string();
	const Json::Value& v = claims["orrinth"]["avatar"];
	return v.isString() ? v.asString() : std::string();
}

} // namespace

void yq_account_mgr::start_avatar_fetch()
{
	debug("Starting an avatar fetch...");
	run_avatar_fetch();
}

UTL_detached_task yq_account_mgr::run_avatar_fetch()
{
	// The first steps read the user and set the fetch's request: they take a turn of their own on
	// the main thread, so they never overlap a turn elsewhere. The caller may hold a turn now, so
	// this waits behind it.
	cancel_handle cancel;
	std::optional<q_releaser> first = co_await WAIT_FOR_SERIAL_QUEUE_SAFELY(ctx_main_runloop, cancel_handle());
	if (!first || !m_user || m_avatar_cancel)
		co_return;
	m_avatar_cancel = UTL_cancel_request::make_handle();
	cancel = m_avatar_cancel;
	const std::string name = m_user->get_user_id().to_string() + "/" + k_avatar_file_name;
	const std::string file = store_path(m_path) + name;
	const std::string url = avatar_url(m_user->claims);
	if (url.empty())
	{
		debug("No avatar URL set, skipping avatar fetch");
		co_return;
	}
	// The address comes from the token: only web addresses are fetched, never local files.
	if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0)
	{
		debug("Avatar URL is not a web address, skipping avatar fetch");
		co_return;
	}
	first.reset();

	UTL_http_req req;
	req.url = url;
	req.user_agent = UTL_program_info::http_user_agent_product_string();
	req.cancel = cancel;
	req.completion_context = http_ctx_inline;
	req.max_body_bytes = k_avatar_max_body_bytes;
	UTL_http_result r = co_await co_http_download(std::move(req));
	if (r.is_cancel())
	{
		debug("Avatar fetch cancelled");
		co_return;
	}

	bool stored = false;
	if (!r.is_ok())
	{
		// Whatever the avatar's host answers: escaped and cut like a page's log line.
		const std::string body = skyvane_log_escape(std::string(r.body.begin(), r.body.end()), k_log_outside_text_max);
		debug("Avatar fetch Error Code is: %d\n Response is: %.*s\n", (int)r.status, (int)body.size(), body.data());
	}
	else
	{
		std::string considered;
		const avatar_type type = type_of(r.headers, considered);
		if (type == avatar_unsupported)
		{
			while (!considered.empty() && (considered.back() == '\n' || considered.back() == '\r'))
				considered.pop_back();
			debug("Avatar fetch returned %s which is an unsupported type. Using a default image instead.", considered.c_str());
			co_return;
		}
		ymap_class view(r.body.data(), (unsigned long)r.body.size());
		TEX_image_desc desc;
		pixel_buffer image;
		uint32_t stated_width = 0, stated_height = 0;
		// A picture without a readable size, or larger than allowed, is not decoded: it ends as
		// one that does not decode, with that line.
		const bool decodable = stated_size(type, r.body, stated_width, stated_height) &&
							   stated_width <= (uint32_t)k_avatar_max_side && stated_height <= (uint32_t)k_avatar_max_side;
		if (!decodable)
			image.pixels = nullptr;
		else if (type == avatar_png)
		{
			debug("Loading PNG image type...");
			image.from_malloc = true;
			if (!TEX_load_png(k_avatar_message_name, &view, image.pixels, gfx_render_surface_format::rgba8, 0, 0,
					png_alpha_as_requested, desc, nullptr, true))
				image.pixels = nullptr;
		}
		else
		{
			debug("Loading JPG image type...");
			image.pixels = CreateBitmapFromJPEG(&view, 0, desc);
		}
		if (image.pixels && (desc.width > k_avatar_max_side || desc.height > k_avatar_max_side ||
								desc.format != gfx_render_surface_format::rgba8))
		{
			if (image.from_malloc)
				std::free(image.pixels);
			else
				delete[] image.pixels;
			image.pixels = nullptr;
		}
		if (!image.pixels)
			debug("Avatar image data failed to load. Maybe it's not a valid image");
		else
		{
			apply_circular_mask(image.pixels, desc.width, desc.height);
			std::string png;
			const bool encoded = TEX_encode_png(file, desc, image.pixels, png_origin_bottom, png);
			std::optional<q_releaser> turn = co_await WAIT_FOR_SERIAL_QUEUE_SAFELY(ctx_main_runloop, cancel);
			if (!turn || !m_user)
				co_return;
			// The store's own writer: a private folder, a 0600 file, never through a planted link.
			if (encoded && store_write_file(m_path, name, png) == store_written)
			{
				m_user->avatar_path = file;
				UTL_notifiable::SendNotification(k_account_notification, 1, nullptr);
			}
			// Unstored, the path stays as it was; a refused store has logged why.
			stored = true;
		}
	}
	if (stored)
		co_return;

	std::optional<q_releaser> turn = co_await WAIT_FOR_SERIAL_QUEUE_SAFELY(ctx_main_runloop, cancel);
	if (!turn || !m_user)
		co_return;
	if (store_has_file(m_path, name))
	{
		m_user->avatar_path = file;
		UTL_notifiable::SendNotification(k_account_notification, 1, nullptr);
	}
	else
		m_user->avatar_path.clear();
}
