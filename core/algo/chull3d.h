#pragma once
// Incremental 3-D convex hull. Seeds with a flat double triangle on three non-collinear
// points, then adds the points one by one: the faces a new point sees are removed and the
// hole is closed with a cone of faces to the point. Every geometric test is an exact sign
// test on float arithmetic, without tolerance.
#include <cstdint>

class Chull3D;
struct Chull3D_edge;
struct Chull3D_face;

struct Chull3D_vertex
{
	Chull3D_vertex(float x, float y, float z);

	float v[3];
	Chull3D_edge* duplicate;  // edge to the point being added, while its cone is built
	int16_t on_hull;          // end point of a surviving edge, during clean-up
	int16_t mark;             // added to the hull (or used for the seed)
	Chull3D_vertex* prev = nullptr;
	Chull3D_vertex* next = nullptr;
};

struct Chull3D_edge
{
	// Clears every field and appends the edge to the hull's edge list.
	explicit Chull3D_edge(Chull3D* hull);

	Chull3D_face* adjface[2];
	Chull3D_vertex* endpts[2];
	Chull3D_face* newface;  // cone face erected on this edge during the current addition
	int32_t del;            // inside the visible region
	Chull3D_edge* prev = nullptr;
	Chull3D_edge* next = nullptr;
};

struct Chull3D_face
{
	// A face on three vertices. Without an old face it makes three new edges; with one it
	// reuses that face's edges in reverse order.
	Chull3D_face(Chull3D* hull, Chull3D_vertex* v0, Chull3D_vertex* v1, Chull3D_vertex* v2, Chull3D_face* old_face);
	// The cone face from border edge e to the point being added.
	Chull3D_face(Chull3D* hull, Chull3D_edge* e, Chull3D_vertex* p);

	// Gives the cone face on e the orientation of the visible face it replaces.
	void make_ccw(Chull3D_edge* e, Chull3D_vertex* p);

	Chull3D_edge* edge[3];
	Chull3D_vertex* vertex[3];  // counter-clockwise seen from outside
	int32_t visible;
	Chull3D_face* prev = nullptr;
	Chull3D_face* next = nullptr;
};

class Chull3D
{
public:
	// points: x, y, z of each of count points.
	Chull3D(const float* points, int count);
	~Chull3D();
	Chull3D(const Chull3D&) = delete;
	Chull3D& operator=(const Chull3D&) = delete;

	void compute();
	// 0 on success; 1 when every point is collinear or coplanar (or there is none).
	int double_triangle();
	int construct_hull();

	// Two arrays from malloc_retry that the caller frees: 3 floats per vertex, 3 vertex
	// positions per face. 0 with both counts 0 when an allocation fails.
	int get_convex_hull(float** vertices_out, int* n_vertices, int** faces_out, int* n_faces);
	// Wavefront OBJ text; nothing when the file cannot be opened.
	void export_obj(const char* path);

	bool add_one(Chull3D_vertex* p);
	void clean_up(Chull3D_vertex** next_vertex);
	void clean_edges();
	void clean_faces();
	void clean_vertices(Chull3D_vertex** next_vertex);
	static int volume_sign(const Chull3D_face* f, const Chull3D_vertex* p);
	static bool are_collinear(const Chull3D_vertex* a, const Chull3D_vertex* b, const Chull3D_vertex* c);

	void add_vertex(Chull3D_vertex* v);
	void add_edge(Chull3D_edge* e);
	void add_face(Chull3D_face* f);
	void delete_vertex(Chull3D_vertex* v);
	void delete_edge(Chull3D_edge* e);
	void delete_face(Chull3D_face* f);
	int get_n_vertices() const;
	int get_n_faces() const;
	int get_vertex_index(const Chull3D_vertex* v) const;

	Chull3D_vertex* vertices = nullptr;
	Chull3D_edge* edges = nullptr;
	Chull3D_face* faces = nullptr;
};
