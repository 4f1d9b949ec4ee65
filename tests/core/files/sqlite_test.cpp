/*
 * Exercises a C++ wrapper around SQLite, mostly on in-memory databases: a round trip through
 * serialised bytes, the results and log lines of failing calls, and moves of connections and
 * statements. The helper fills four tables through prepared statements, and the first test reads
 * the same values back from a copy, so the two must change together. Statements go out of scope
 * before the database they were prepared on is moved or destroyed. Parameters are numbered from 1
 * and result columns from 0, as in SQLite itself.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/files/UTL_sqlite.h"
#include "core/types/log.h"
#include "files_test_util.h"
#include "kit/frame_loop.h"

namespace {

// The frame-capture report's shape: four tables, one INSERT per table.
void build_capture_tables(UTL_sqlite_database& db)
{
	// A failed ASSERT returns from this helper alone, and the calling test carries on with
	// whatever was built.
	ASSERT_TRUE(db.exec("CREATE TABLE Image(id INTEGER PRIMARY KEY, name TEXT, width INTEGER, pixels BLOB);"
						"CREATE TABLE CommandBuffer(id INTEGER PRIMARY KEY, name TEXT);"
						"CREATE TABLE Operation(id INTEGER PRIMARY KEY, cb INTEGER, name TEXT, ms REAL);"
						"CREATE TABLE OperationToImage(op INTEGER, image INTEGER);"));
	UTL_sqlite_statement image(db, "INSERT INTO Image VALUES(?, ?, ?, ?);");
	UTL_sqlite_statement cb(db, "INSERT INTO CommandBuffer VALUES(?, ?);");
	UTL_sqlite_statement op(db, "INSERT INTO Operation VALUES(?, ?, ?, ?);");
	UTL_sqlite_statement link(db, "INSERT INTO OperationToImage VALUES(?, ?);");
	for (int i = 1; i <= 3; ++i)
	{
		// Quotes and SQL inside the value would break a statement pasted together from strings; a
		// bound value is stored as plain text.
		std::string name = "img'" + std::to_string(i) + "\"; DROP TABLE Image;--";
		// Row i holds 4 * i bytes of value i, so row 3 has twelve bytes of 3 and both length and
		// content tell the rows apart.
		std::vector<std::byte> pixels(size_t(i) * 4, std::byte(i));
		image.bind(1, i);
		image.bind(2, std::string_view(name));
		// Needs more than 32 bits, so a value narrowed to int on the way in or out would show when
		// it is read back.
		image.bind(3, 1L << 40);
		image.bind(4, std::span<std::byte>(pixels));
		EXPECT_EQ(image.step(), SQLITE_DONE);
		// SQLite refuses new bindings on a statement that has been stepped and not reset, so the
		// next turn of the loop depends on this.
		image.reset();
		pixels.assign(pixels.size(), std::byte(0)); // bound copies must not see this

		cb.bind(1, i);
		cb.bind(2, std::string_view("Init"));
		EXPECT_EQ(cb.step(), SQLITE_DONE);
		cb.reset();

		op.bind(1, i);
		op.bind(2, i);
		op.bind(3, std::string_view("blit"));
		op.bind(4, i * 0.5);
		EXPECT_EQ(op.step(), SQLITE_DONE);
		op.reset();

		link.bind(1, i);
		link.bind(2, i);
		EXPECT_EQ(link.step(), SQLITE_DONE);
		link.reset();
	}
}

}

TEST(Sqlite, SerializedDatabaseComesBackWithSameTablesAndRows)
{
	// The bytes outlive the source database, which is gone at the end of the block; the copy has
	// nothing else to draw on.
	std::vector<unsigned char> bytes;
	{
		auto db = UTL_sqlite_database::open_database(":memory:");
		ASSERT_TRUE(db);
		build_capture_tables(*db);
		bytes = db->serialize();
	}
	// An SQLite file starts with a 100-byte header whose first 15 characters are compared next;
	// the size check also keeps that range inside the buffer.
	ASSERT_GT(bytes.size(), 100u);
	EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 15), "SQLite format 3");

	auto copy = UTL_sqlite_database::deserialize_database(bytes);
	ASSERT_TRUE(copy);
	EXPECT_EQ(copy->path(), ":memory:");

	UTL_sqlite_statement tables(*copy, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;");
	std::vector<std::string> names;
	while (tables.step() == SQLITE_ROW)
		names.push_back(tables.column_text(0));
	EXPECT_EQ(names, (std::vector<std::string>{"CommandBuffer", "Image", "Operation", "OperationToImage"}));

	UTL_sqlite_statement images(*copy, "SELECT id, name, width, pixels FROM Image ORDER BY id;");
	for (int i = 1; i <= 3; ++i)
	{
		ASSERT_EQ(images.step(), SQLITE_ROW);
		EXPECT_EQ(images.column_int(0), i);
		EXPECT_EQ(images.column_text(1), "img'" + std::to_string(i) + "\"; DROP TABLE Image;--");
		EXPECT_EQ(images.column_int64(2), 1LL << 40);
		auto blob = images.column_blob(3);
		ASSERT_EQ(blob.size(), size_t(i) * 4);
		for (std::byte b : blob)
			EXPECT_EQ(b, std::byte(i));
	}
	// A fourth step without a row proves that there are exactly three.
	EXPECT_EQ(images.step(), SQLITE_DONE);

	// Each operation has one link row, so the join yields three rows and the sum is 0.5 + 1.0 +
	// 1.5 = 3.0, which is exact in binary.
	UTL_sqlite_statement ops(*copy, "SELECT SUM(ms), COUNT(*) FROM Operation JOIN OperationToImage ON op = id;");
	ASSERT_EQ(ops.step(), SQLITE_ROW);
	EXPECT_DOUBLE_EQ(ops.column_double(0), 3.0);
	EXPECT_EQ(ops.column_int(1), 3);

	// The copy is writable and grows on its own buffer.
	EXPECT_TRUE(copy->exec("INSERT INTO CommandBuffer VALUES(10, 'more');"));
}

TEST(Sqlite, FailuresAreReportedNotThrown)
{
	// SQLite can create a missing database file but not the folders above it.
	EXPECT_FALSE(UTL_sqlite_database::open_database("/nonexistent-skv-folder/sub/db.sqlite"));

	auto db = UTL_sqlite_database::open_database(":memory:");
	ASSERT_TRUE(db);
	EXPECT_TRUE(db->exec("CREATE TABLE t(a INTEGER);"));
	EXPECT_FALSE(db->exec("CREATE TABLE t(a INTEGER);"));
	EXPECT_FALSE(db->exec("NOT SQL AT ALL"));

	{
		// SQL that does not compile leaves a null handle, and every later call has to cope with
		// it: binds and reset do nothing harmful, reads come back empty.
		UTL_sqlite_statement bad(*db, "SELEC nothing");
		EXPECT_EQ(bad.handle(), nullptr);
		bad.bind(1, 5);
		bad.bind(1, std::string_view("x"));
		bad.reset();
		EXPECT_EQ(bad.step(), SQLITE_MISUSE);
		EXPECT_EQ(bad.column_text(0), "");
		EXPECT_TRUE(bad.column_blob(0).empty());

		UTL_sqlite_statement insert(*db, "INSERT INTO t VALUES(?);");
		insert.bind(7, 1); // no such parameter: logged, statement still usable
		insert.bind(1, 1);
		EXPECT_EQ(insert.step(), SQLITE_DONE);
	}

	// A moved-from database is closed and refuses work instead of crashing.
	UTL_sqlite_database moved = std::move(*db);
	EXPECT_FALSE(db->exec("SELECT 1;"));
	EXPECT_TRUE(db->serialize().empty());
	EXPECT_TRUE(moved.exec("SELECT 1;"));
}

TEST(Sqlite, EachFailingCallLogsTheCallItMade)
{
	skv_test::log_capture capture;
	{
		auto db = UTL_sqlite_database::open_database(":memory:");
		ASSERT_TRUE(db);
		ASSERT_TRUE(db->exec("CREATE TABLE t(a INTEGER UNIQUE);"));
		UTL_sqlite_statement insert(*db, "INSERT INTO t VALUES(?);");
		std::vector<std::byte> blob(3);
		insert.bind(9, 1L);
		insert.bind(9, 0.5);
		insert.bind(9, std::span<std::byte>(blob));
		insert.bind(1, 1);
		EXPECT_EQ(insert.step(), SQLITE_DONE);
		insert.reset();
		// A reset keeps the bindings, so the 1 bound before is inserted a second time and breaks
		// the UNIQUE rule.
		EXPECT_EQ(insert.step(), SQLITE_CONSTRAINT); // the same value again
		insert.reset();								 // reports the failed step once more
	}
	const std::string log = capture.text();
	for (const char* line : {
			 "E/SQL: bind (sqlite3_bind_int64(m_stmt, parameter, value)) SQL Error: column index out of range\n",
			 "E/SQL: bind (sqlite3_bind_double(m_stmt, parameter, value)) SQL Error: column index out of range\n",
			 "E/SQL: bind (sqlite3_bind_blob(m_stmt, parameter, value.data(), value.size_bytes(), SQLITE_TRANSIENT)) SQL "
			 "Error: column index out of range\n",
			 "E/SQL: step (sqlite3_step) SQL Error: constraint failed\n",
			 "E/SQL: reset (sqlite3_reset(m_stmt)) SQL Error: constraint failed\n",
		 })
		EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST(Sqlite, MovesHandTheConnectionAndStatementOver)
{
	auto a = UTL_sqlite_database::open_database(":memory:");
	auto b = UTL_sqlite_database::open_database(":memory:");
	ASSERT_TRUE(a && b);
	// The table marks the connection: the insert through b can succeed only if b now holds a's
	// database.
	ASSERT_TRUE(a->exec("CREATE TABLE only_in_a(x INTEGER);"));
	*b = std::move(*a); // b's own connection is closed, a's taken over
	EXPECT_FALSE(a->exec("SELECT 1;"));
	EXPECT_TRUE(b->exec("INSERT INTO only_in_a VALUES(1);"));

	UTL_sqlite_statement first(*b, "SELECT COUNT(*) FROM only_in_a;");
	UTL_sqlite_statement second(*b, "SELECT 1;");
	second = std::move(first); // its own statement is finalised
	UTL_sqlite_statement third(std::move(second));
	EXPECT_EQ(first.handle(), nullptr);
	EXPECT_EQ(second.handle(), nullptr);
	ASSERT_EQ(third.step(), SQLITE_ROW);
	EXPECT_EQ(third.column_int(0), 1);
}
