#pragma once
// Thin owning wrappers over an SQLite connection and a prepared statement.
// Failures are logged under "SQL"; nothing throws.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class UTL_sqlite_database
{
public:
	// Empty when SQLite cannot open the path (the reason is logged).
	static std::optional<UTL_sqlite_database> open_database(const std::string& path);
	// An in-memory database holding a copy of a complete database file image.
	static std::optional<UTL_sqlite_database> deserialize_database(const std::vector<unsigned char>& bytes);

	UTL_sqlite_database(UTL_sqlite_database&& other) noexcept;
	UTL_sqlite_database& operator=(UTL_sqlite_database&& other) noexcept;
	UTL_sqlite_database(const UTL_sqlite_database&) = delete;
	UTL_sqlite_database& operator=(const UTL_sqlite_database&) = delete;
	~UTL_sqlite_database();

	// The database file image of schema "main"; empty when SQLite cannot produce one.
	std::vector<unsigned char> serialize() const;
	// Runs SQL text that carries no outside input; values belong in bound statement parameters.
	bool exec(const char* sql);

	const std::string& path() const { return m_path; }
	sqlite3* handle() const { return m_db; }

private:
	UTL_sqlite_database(std::string path, sqlite3* db) : m_path(std::move(path)), m_db(db) {}

	std::string m_path;
	sqlite3* m_db = nullptr;
};

// Must not outlive the database it was prepared on.
class UTL_sqlite_statement
{
public:
	UTL_sqlite_statement(UTL_sqlite_database& db, const char* sql);
	UTL_sqlite_statement(UTL_sqlite_statement&& other) noexcept;
	UTL_sqlite_statement& operator=(UTL_sqlite_statement&& other) noexcept;
	UTL_sqlite_statement(const UTL_sqlite_statement&) = delete;
	UTL_sqlite_statement& operator=(const UTL_sqlite_statement&) = delete;
	~UTL_sqlite_statement();

	// Parameters are numbered from 1; texts and blobs are copied by SQLite.
	void reset();
	void bind(int parameter, int value);
	void bind(int parameter, long value);
	void bind(int parameter, double value);
	void bind(int parameter, std::string_view value);
	void bind(int parameter, std::span<std::byte> value);

	// SQLite's code: 100 for a row, 101 when done.
	int step();

	// Result columns are numbered from 0.
	int column_int(int column);
	int64_t column_int64(int column);
	double column_double(int column);
	std::string column_text(int column);
	// Valid until the statement is stepped, reset or finalised.
	std::span<const std::byte> column_blob(int column);

	// Null when preparing failed.
	sqlite3_stmt* handle() const { return m_stmt; }

private:
	sqlite3_stmt* m_stmt = nullptr;
};
