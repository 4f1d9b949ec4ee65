/*
 * Opens SQLite databases from a path or a byte image, runs SQL on them and reads results through
 * prepared statements. Each wrapper holds one raw handle; a move takes it and leaves null, and
 * sqlite3_close and sqlite3_finalize both accept null, so the destructors need no test. A
 * statement is bound, stepped while it returns rows, and reset before it is bound and run again.
 * Its column readers are for use while the last step gave a row.
 */
#include "core/files/UTL_sqlite.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

#include "core/types/log.h"

namespace {

void log_code(const char* operation, const char* call, int code)
{
	skyvane_log_write(LOG_ERROR, "SQL", "%s (%s) SQL Error: %s\n", operation, call, sqlite3_errstr(code));
}

}

std::optional<UTL_sqlite_database> UTL_sqlite_database::open_database(const std::string& path)
{
	sqlite3* db = nullptr;
	if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
	{
		skyvane_log_write(LOG_ERROR, "SQL", "Can't open database (%s): %s", path.c_str(), sqlite3_errmsg(db));
		// sqlite3_open usually hands back a handle even when it fails. It carries the message
		// logged above, so it is closed only after that message is read.
		sqlite3_close(db);
		return std::nullopt;
	}
	return UTL_sqlite_database(path, db);
}

std::optional<UTL_sqlite_database> UTL_sqlite_database::deserialize_database(const std::vector<unsigned char>& bytes)
{
	sqlite3* db = nullptr;
	if (sqlite3_open(":memory:", &db) != SQLITE_OK)
	{
		skyvane_log_write(LOG_ERROR, "SQL", "Can't create in memory database: %s", sqlite3_errmsg(db));
		sqlite3_close(db);
		return std::nullopt;
	}
	// SQLite owns the copy from here on and frees it even when deserialising fails.
	auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size() ? bytes.size() : 1));
	// One byte is requested for an empty vector because sqlite3_malloc64(0) returns null, which
	// would be taken for a lack of memory below.
	if (copy && !bytes.empty())
		std::memcpy(copy, bytes.data(), bytes.size());
	int rc = copy ? sqlite3_deserialize(db, "main", copy, (sqlite3_int64)bytes.size(), (sqlite3_int64)bytes.size(),
						SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE)
				  : SQLITE_NOMEM;
	if (rc != SQLITE_OK)
	{
		skyvane_log_write(LOG_ERROR, "SQL", "Can't deserialize database blob: %s", sqlite3_errmsg(db));
		sqlite3_close(db);
		return std::nullopt;
	}
	return UTL_sqlite_database(":memory:", db);
}

UTL_sqlite_database::UTL_sqlite_database(UTL_sqlite_database&& other) noexcept
	: m_path(std::move(other.m_path)), m_db(std::exchange(other.m_db, nullptr))
{
}

UTL_sqlite_database& UTL_sqlite_database::operator=(UTL_sqlite_database&& other) noexcept
{
	if (this != &other)
	{
		// sqlite3_close refuses while statements prepared on the connection are still open, so
		// they must be finalised before the database is replaced or destroyed.
		sqlite3_close(m_db);
		m_path = std::move(other.m_path);
		m_db = std::exchange(other.m_db, nullptr);
	}
	return *this;
}

UTL_sqlite_database::~UTL_sqlite_database() { sqlite3_close(m_db); }

std::vector<unsigned char> UTL_sqlite_database::serialize() const
{
	if (!m_db)
		return {};
	sqlite3_int64 size = 0;
	// With flags 0 SQLite returns a separate allocation, which goes back through sqlite3_free once
	// the vector has its copy.
	unsigned char* data = sqlite3_serialize(m_db, "main", &size, 0);
	if (!data)
		return {};
	std::vector<unsigned char> out(data, data + size);
	sqlite3_free(data);
	return out;
}

bool UTL_sqlite_database::exec(const char* sql)
{
	if (!m_db)
	{
		skyvane_log_write(LOG_ERROR, "SQL", "%s SQL error (%s): %s", "exec", m_path.c_str(), "no open database");
		return false;
	}
	char* message = nullptr;
	if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK)
	{
		skyvane_log_write(LOG_ERROR, "SQL", "%s SQL error (%s): %s", "exec", m_path.c_str(),
			message ? message : sqlite3_errmsg(m_db));
		sqlite3_free(message);
		return false;
	}
	return true;
}

// The length -1 reads the SQL up to its terminating zero, and the null last argument drops the
// tail, so only the first statement of the text is compiled. Failure shows only in the log and as
// a null handle().
UTL_sqlite_statement::UTL_sqlite_statement(UTL_sqlite_database& db, const char* sql)
{
	if (!db.handle() || sqlite3_prepare_v2(db.handle(), sql, -1, &m_stmt, nullptr) != SQLITE_OK)
	{
		skyvane_log_write(LOG_ERROR, "SQL", "SQL Statement Error");
		sqlite3_finalize(m_stmt);
		m_stmt = nullptr;
	}
}

UTL_sqlite_statement::UTL_sqlite_statement(UTL_sqlite_statement&& other) noexcept
	: m_stmt(std::exchange(other.m_stmt, nullptr))
{
}

UTL_sqlite_statement& UTL_sqlite_statement::operator=(UTL_sqlite_statement&& other) noexcept
{
	if (this != &other)
	{
		sqlite3_finalize(m_stmt);
		m_stmt = std::exchange(other.m_stmt, nullptr);
	}
	return *this;
}

UTL_sqlite_statement::~UTL_sqlite_statement() { sqlite3_finalize(m_stmt); }

void UTL_sqlite_statement::reset()
{
	// sqlite3_reset repeats the error of the last step, so a failed step can be logged twice. The
	// statement is reset all the same, and its bound values stay.
	if (int rc = sqlite3_reset(m_stmt); rc != SQLITE_OK)
		log_code("reset", "sqlite3_reset(m_stmt)", rc);
}

void UTL_sqlite_statement::bind(int parameter, int value)
{
	if (int rc = sqlite3_bind_int(m_stmt, parameter, value); rc != SQLITE_OK)
		log_code("bind", "sqlite3_bind_int(m_stmt, parameter, value)", rc);
}

void UTL_sqlite_statement::bind(int parameter, long value)
{
	if (int rc = sqlite3_bind_int64(m_stmt, parameter, value); rc != SQLITE_OK)
		log_code("bind", "sqlite3_bind_int64(m_stmt, parameter, value)", rc);
}

void UTL_sqlite_statement::bind(int parameter, double value)
{
	if (int rc = sqlite3_bind_double(m_stmt, parameter, value); rc != SQLITE_OK)
		log_code("bind", "sqlite3_bind_double(m_stmt, parameter, value)", rc);
}

// The 64-bit length forms: a length cut to 32 bits could turn negative, and SQLite would then
// read past the view looking for a terminating zero.
void UTL_sqlite_statement::bind(int parameter, std::string_view value)
{
	// A view with a null data pointer binds SQL NULL, while a zero-length view over real memory
	// binds an empty text.
	if (int rc = sqlite3_bind_text64(m_stmt, parameter, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
		rc != SQLITE_OK)
		log_code("bind", "sqlite3_bind_text(m_stmt, parameter, value.data(), value.size(), SQLITE_TRANSIENT)", rc);
}

void UTL_sqlite_statement::bind(int parameter, std::span<std::byte> value)
{
	if (int rc = sqlite3_bind_blob64(m_stmt, parameter, value.data(), value.size_bytes(), SQLITE_TRANSIENT);
		rc != SQLITE_OK)
		log_code("bind", "sqlite3_bind_blob(m_stmt, parameter, value.data(), value.size_bytes(), SQLITE_TRANSIENT)", rc);
}

// Errors are returned as well as logged, so a loop should go on while the result is SQLITE_ROW;
// one that waits for SQLITE_DONE might not end after an error.
int UTL_sqlite_statement::step()
{
	int rc = sqlite3_step(m_stmt);
	if (rc != SQLITE_ROW && rc != SQLITE_DONE)
		log_code("step", "sqlite3_step", rc);
	return rc;
}

int UTL_sqlite_statement::column_int(int column) { return sqlite3_column_int(m_stmt, column); }
int64_t UTL_sqlite_statement::column_int64(int column) { return sqlite3_column_int64(m_stmt, column); }
double UTL_sqlite_statement::column_double(int column) { return sqlite3_column_double(m_stmt, column); }

std::string UTL_sqlite_statement::column_text(int column)
{
	auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
	if (!text)
		return {};
	// The length is asked for after sqlite3_column_text, because that call may convert the value
	// to UTF-8 and change its byte count. Using the count keeps embedded zeros.
	return std::string(text, (size_t)sqlite3_column_bytes(m_stmt, column));
}

std::span<const std::byte> UTL_sqlite_statement::column_blob(int column)
{
	auto* data = static_cast<const std::byte*>(sqlite3_column_blob(m_stmt, column));
	// SQLite gives null both for SQL NULL and for a zero-length blob, so the caller sees the same
	// empty span for either.
	if (!data)
		return {};
	return {data, (size_t)sqlite3_column_bytes(m_stmt, column)};
}
