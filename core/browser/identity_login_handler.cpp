#include "core/browser/identity_login_handler.h"

identity_login_handler::identity_login_handler(identity_login_delegate&& delegate, bool)
	: m_delegate(std::move(delegate))
{
}

identity_login_handler::~identity_login_handler() = default;

bool identity_login_handler::receive_oauth2_code(std::string, std::string) { return false; }

void identity_login_handler::receive_oauth2_code_error() {}
