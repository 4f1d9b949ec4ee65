/*
 * Grows a convex hull as a mesh of vertices, edges and triangles in three circular lists that own
 * their elements. double_triangle makes a flat two-sided seed from the loaded points, then
 * construct_hull passes the unmarked points one at a time to add_one and clean_up. add_one flags
 * what the point sees and hangs new faces on the border edges; clean_up then removes the old
 * parts. It must finish before the next point, because those flags and links hold for one
 * addition.
 */
#include "core/algo/chull3d.h"

#include <cstdio>
#include <cstdlib>

#include "core/types/reserve.h"

namespace {

// Circular doubly linked lists: appending puts the element just before the head (the tail).
template <class T>
void list_append(T*& head, T* e)
{
	if (!head)
	{
		head = e;
		e->next = e->prev = e;
		return;
	}
	e->next = head;
	e->prev = head->prev;
	head->prev->next = e;
	head->prev = e;
}

template <class T>
void list_delete(T*& head, T* e)
{
	// The head moves on before e is freed; deleting the last element leaves a null head, which
	// means an empty list.
	if (head == e)
		head = (e->next == e) ? nullptr : e->next;
	e->next->prev = e->prev;
	e->prev->next = e->next;
	delete e;
}

template <class T>
int list_count(const T* head)
{
	if (!head)
		return 0;
	int n = 0;
	const T* e = head;
	do
	{
		++n;
		e = e->next;
	} while (e != head);
	return n;
}

template <class T>
void list_free(T*& head)
{
	if (!head)
		return;
	T* e = head->next;
	while (e != head)
	{
		T* n = e->next;
		delete e;
		e = n;
	}
	delete head;
	head = nullptr;
}

bool is_visible(const Chull3D_face* f)
{
	return f && f->visible;
}

} // namespace

Chull3D_vertex::Chull3D_vertex(float x, float y, float z)
	: v{x, y, z}, duplicate(nullptr), on_hull(0), mark(0)
{
}

Chull3D_edge::Chull3D_edge(Chull3D* hull)
	: adjface{nullptr, nullptr}, endpts{nullptr, nullptr}, newface(nullptr), del(0)
{
	hull->add_edge(this);
}

Chull3D_face::Chull3D_face(Chull3D* hull, Chull3D_vertex* v0, Chull3D_vertex* v1, Chull3D_vertex* v2, Chull3D_face* old_face)
	: visible(0)
{
	Chull3D_edge* e0;
	Chull3D_edge* e1;
	Chull3D_edge* e2;
	if (!old_face)
	{
		e0 = new Chull3D_edge(hull);
		e1 = new Chull3D_edge(hull);
		e2 = new Chull3D_edge(hull);
	}
	else
	{
		// The reused edges get the new face's endpoints below. For the face (v2, v1, v0) they
		// become v2-v1, v1-v0 and v0-v2, so they still cover the same three sides.
		e0 = old_face->edge[2];
		e1 = old_face->edge[1];
		e2 = old_face->edge[0];
	}
	e0->endpts[0] = v0;
	e0->endpts[1] = v1;
	e1->endpts[0] = v1;
	e1->endpts[1] = v2;
	e2->endpts[0] = v2;
	e2->endpts[1] = v0;
	edge[0] = e0;
	edge[1] = e1;
	edge[2] = e2;
	vertex[0] = v0;
	vertex[1] = v1;
	vertex[2] = v2;
	e0->adjface[0] = e1->adjface[0] = e2->adjface[0] = this;
	hull->add_face(this);
}

Chull3D_face::Chull3D_face(Chull3D* hull, Chull3D_edge* e, Chull3D_vertex* p)
	: edge{nullptr, nullptr, nullptr}, vertex{nullptr, nullptr, nullptr}, visible(0)
{
	Chull3D_edge* side[2];
	for (int i = 0; i < 2; ++i)
	{
		// Neighbouring cone faces must share the side edge at their common border vertex. The
		// first one makes it and stores it in duplicate; the second finds it there and takes the
		// free adjface slot below.
		side[i] = e->endpts[i]->duplicate;
		if (!side[i])
		{
			side[i] = new Chull3D_edge(hull);
			side[i]->endpts[0] = e->endpts[i];
			side[i]->endpts[1] = p;
			e->endpts[i]->duplicate = side[i];
		}
	}
	edge[0] = e;
	edge[1] = side[0];
	edge[2] = side[1];
	hull->add_face(this);
	// Needs edge[1] and edge[2] filled in already, since it may swap them.
	make_ccw(e, p);
	for (Chull3D_edge* s : side)
	{
		if (!s->adjface[0])
			s->adjface[0] = this;
		else if (!s->adjface[1])
			s->adjface[1] = this;
	}
}

void Chull3D_face::make_ccw(Chull3D_edge* e, Chull3D_vertex* p)
{
	Chull3D_face* fv = is_visible(e->adjface[0]) ? e->adjface[0] : e->adjface[1];
	int i = 0;
	while (i < 2 && fv->vertex[i] != e->endpts[0])
		++i;
	// Say the visible face (a, b, c) runs from a to b. If the edge is stored as (b, a), the vertex
	// after b is c, so the ends are swapped and the cone face is (a, b, p). Stored as (a, b), the
	// ends stay and the sides are swapped, so that edge[k] joins vertex[k] to the next vertex.
	if (fv->vertex[(i + 1) % 3] != e->endpts[1])
	{
		vertex[0] = e->endpts[1];
		vertex[1] = e->endpts[0];
	}
	else
	{
		vertex[0] = e->endpts[0];
		vertex[1] = e->endpts[1];
		Chull3D_edge* s = edge[1];
		edge[1] = edge[2];
		edge[2] = s;
	}
	vertex[2] = p;
}

Chull3D::Chull3D(const float* points, int count)
{
	for (int i = 0; i < count; ++i)
		add_vertex(new Chull3D_vertex(points[3 * i], points[3 * i + 1], points[3 * i + 2]));
}

Chull3D::~Chull3D()
{
	list_free(vertices);
	list_free(edges);
	list_free(faces);
}

void Chull3D::compute()
{
	if (double_triangle() == 0)
		construct_hull();
}

int Chull3D::double_triangle()
{
	if (!vertices)
		return 1;
	Chull3D_vertex* v0 = vertices;
	// Slides over three neighbours in list order. With one or two points the ring repeats a
	// vertex, so the test holds until the walk is back at the head.
	while (are_collinear(v0, v0->next, v0->next->next))
	{
		v0 = v0->next;
		if (v0 == vertices)
		{
			std::printf("All the vertices are collinear\n");
			return 1;
		}
	}
	Chull3D_vertex* v1 = v0->next;
	Chull3D_vertex* v2 = v1->next;
	v0->mark = v1->mark = v2->mark = 1;

	Chull3D_face* f0 = new Chull3D_face(this, v0, v1, v2, nullptr);
	Chull3D_face* f1 = new Chull3D_face(this, v2, v1, v0, f0);
	for (Chull3D_edge* e : f0->edge)
		e->adjface[1] = f1;
	for (Chull3D_edge* e : f1->edge)
		e->adjface[1] = f0;

	Chull3D_vertex* v3 = v2->next;
	while (volume_sign(f0, v3) == 0)
	{
		v3 = v3->next;
		if (v3 == v0)
		{
			std::printf("All the vertices are coplanar\n");
			return 1;
		}
	}
	// Makes v3 the first point construct_hull adds. A point in the plane of the flat seed sees
	// neither face and would be deleted as interior, even outside the triangle, so the hull needs
	// volume first.
	vertices = v3;
	return 0;
}

int Chull3D::construct_hull()
{
	if (!vertices)
		return 0;
	Chull3D_vertex* v = vertices;
	do
	{
		Chull3D_vertex* next = v->next;
		if (!v->mark)
		{
			// Set before clean_up, which deletes marked points without an edge; unmarked ones are
			// still waiting and must survive.
			v->mark = 1;
			add_one(v);
			// The next vertex may be a seed point that this addition buries, so clean_up can move
			// the pointer past it.
			clean_up(&next);
		}
		v = next;
	} while (vertices && v != vertices);
	return 0;
}

bool Chull3D::add_one(Chull3D_vertex* p)
{
	bool vis = false;
	if (faces)
	{
		Chull3D_face* f = faces;
		do
		{
			// Only a negative volume counts as seen: a point in the plane of a face leaves that
			// face in place.
			if (volume_sign(f, p) < 0)
			{
				f->visible = 1;
				vis = true;
			}
			f = f->next;
		} while (f != faces);
	}
	if (!vis)
	{
		p->on_hull = 0;
		return false;
	}
	// Edges appended here (the cone's sides) are reached too; they border no visible face.
	Chull3D_edge* e = edges;
	do
	{
		Chull3D_edge* next = e->next;
		bool v0 = is_visible(e->adjface[0]);
		bool v1 = is_visible(e->adjface[1]);
		if (v0 && v1)
			e->del = 1;
		else if (v0 || v1)
			e->newface = new Chull3D_face(this, e, p);
		e = next;
	} while (e != edges);
	return true;
}

void Chull3D::clean_up(Chull3D_vertex** next_vertex)
{
	// The order matters: clean_edges reads the visible flags of faces that clean_faces frees, and
	// clean_vertices judges a point by the edges that are left.
	clean_edges();
	clean_faces();
	clean_vertices(next_vertex);
}

void Chull3D::clean_edges()
{
	if (!edges)
		return;
	Chull3D_edge* e = edges;
	do
	{
		if (e->newface)
		{
			if (is_visible(e->adjface[0]))
				e->adjface[0] = e->newface;
			else
				e->adjface[1] = e->newface;
			e->newface = nullptr;
		}
		e = e->next;
	} while (e != edges);

	// Deleting the head moves it on, so it is tested until it stays; the walk below needs a fixed
	// end.
	while (edges && edges->del)
		delete_edge(edges);
	if (!edges)
		return;
	e = edges->next;
	while (e != edges)
	{
		Chull3D_edge* next = e->next;
		if (e->del)
			delete_edge(e);
		e = next;
	}
}

void Chull3D::clean_faces()
{
	while (faces && faces->visible)
		delete_face(faces);
	if (!faces)
		return;
	Chull3D_face* f = faces->next;
	while (f != faces)
	{
		Chull3D_face* next = f->next;
		if (f->visible)
			delete_face(f);
		f = next;
	}
}

void Chull3D::clean_vertices(Chull3D_vertex** next_vertex)
{
	if (edges)
	{
		Chull3D_edge* e = edges;
		do
		{
			e->endpts[0]->on_hull = e->endpts[1]->on_hull = 1;
			e = e->next;
		} while (e != edges);
	}

	auto doomed = [](const Chull3D_vertex* v) { return v->mark && !v->on_hull; };
	auto drop = [&](Chull3D_vertex* v) {
		if (next_vertex && *next_vertex == v)
			*next_vertex = (v->next == v) ? nullptr : v->next;
		delete_vertex(v);
	};
	while (vertices && doomed(vertices))
		drop(vertices);
	if (!vertices)
		return;
	Chull3D_vertex* v = vertices->next;
	while (v != vertices)
	{
		Chull3D_vertex* next = v->next;
		if (doomed(v))
			drop(v);
		v = next;
	}

	v = vertices;
	do
	{
		// A duplicate left over would tie the next point's cone to this point's side edge.
		v->duplicate = nullptr;
		v->on_hull = 0;
		v = v->next;
	} while (v != vertices);
}

int Chull3D::volume_sign(const Chull3D_face* f, const Chull3D_vertex* p)
{
	float ax = f->vertex[0]->v[0] - p->v[0];
	float ay = f->vertex[0]->v[1] - p->v[1];
	float az = f->vertex[0]->v[2] - p->v[2];
	float bx = f->vertex[1]->v[0] - p->v[0];
	float by = f->vertex[1]->v[1] - p->v[1];
	float bz = f->vertex[1]->v[2] - p->v[2];
	float cx = f->vertex[2]->v[0] - p->v[0];
	float cy = f->vertex[2]->v[1] - p->v[1];
	float cz = f->vertex[2]->v[2] - p->v[2];
	// Triple product of the corner offsets from p, negative when p is on the outer side. For the
	// face (0,0,0), (1,0,0), (0,1,0) and p = (0,0,1) only the last term is left: -1 * (1 * 1 - 0)
	// = -1.
	float vol = ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx);
	if (vol > 0)
		return 1;
	if (vol < 0)
		return -1;
	return 0;
}

bool Chull3D::are_collinear(const Chull3D_vertex* a, const Chull3D_vertex* b, const Chull3D_vertex* c)
{
	const float* A = a->v;
	const float* B = b->v;
	const float* C = c->v;
	return (C[2] - A[2]) * (B[1] - A[1]) - (B[2] - A[2]) * (C[1] - A[1]) == 0 &&
		   (B[2] - A[2]) * (C[0] - A[0]) - (C[2] - A[2]) * (B[0] - A[0]) == 0 &&
		   (C[1] - A[1]) * (B[0] - A[0]) - (B[1] - A[1]) * (C[0] - A[0]) == 0;
}

void Chull3D::add_vertex(Chull3D_vertex* v)
{
	list_append(vertices, v);
}

void Chull3D::add_edge(Chull3D_edge* e)
{
	list_append(edges, e);
}

void Chull3D::add_face(Chull3D_face* f)
{
	list_append(faces, f);
}

void Chull3D::delete_vertex(Chull3D_vertex* v)
{
	list_delete(vertices, v);
}

void Chull3D::delete_edge(Chull3D_edge* e)
{
	list_delete(edges, e);
}

void Chull3D::delete_face(Chull3D_face* f)
{
	list_delete(faces, f);
}

int Chull3D::get_n_vertices() const
{
	return list_count(vertices);
}

int Chull3D::get_n_faces() const
{
	return list_count(faces);
}

int Chull3D::get_vertex_index(const Chull3D_vertex* v) const
{
	if (!vertices)
		return -1;
	int i = 0;
	const Chull3D_vertex* w = vertices;
	do
	{
		if (w == v)
			return i;
		++i;
		w = w->next;
	} while (w != vertices);
	return -1;
}

int Chull3D::get_convex_hull(float** vertices_out, int* n_vertices, int** faces_out, int* n_faces)
{
	int nv = get_n_vertices();
	int nf = get_n_faces();
	// At least one byte each, so that an empty hull is not taken for a failed allocation.
	float* vs = static_cast<float*>(malloc_retry(sizeof(float) * 3 * (nv ? nv : 1)));
	int* fs = static_cast<int*>(malloc_retry(sizeof(int) * 3 * (nf ? nf : 1)));
	if (!vs || !fs)
	{
		std::free(vs);
		std::free(fs);
		*vertices_out = nullptr;
		*faces_out = nullptr;
		*n_vertices = 0;
		*n_faces = 0;
		return 0;
	}
	int i = 0;
	if (vertices)
	{
		const Chull3D_vertex* v = vertices;
		do
		{
			vs[3 * i] = v->v[0];
			vs[3 * i + 1] = v->v[1];
			vs[3 * i + 2] = v->v[2];
			++i;
			v = v->next;
		} while (v != vertices);
	}
	i = 0;
	if (faces)
	{
		const Chull3D_face* f = faces;
		do
		{
			// Positions count from the same head as the walk that filled vs, so index j means the
			// floats from 3 * j. Each lookup walks the list again.
			for (int k = 0; k < 3; ++k)
				fs[3 * i + k] = get_vertex_index(f->vertex[k]);
			++i;
			f = f->next;
		} while (f != faces);
	}
	*vertices_out = vs;
	*faces_out = fs;
	*n_vertices = nv;
	*n_faces = nf;
	return 1;
}

void Chull3D::export_obj(const char* path)
{
	FILE* file = std::fopen(path, "w");
	if (!file)
		return;
	if (vertices)
	{
		const Chull3D_vertex* v = vertices;
		do
		{
			std::fprintf(file, "v %f %f %f\n", v->v[0], v->v[1], v->v[2]);
			v = v->next;
		} while (v != vertices);
	}
	if (faces)
	{
		const Chull3D_face* f = faces;
		do
		{
			// OBJ counts vertices from 1, in the order of the v lines above.
			std::fprintf(file, "f %d %d %d\n", get_vertex_index(f->vertex[0]) + 1, get_vertex_index(f->vertex[1]) + 1,
						 get_vertex_index(f->vertex[2]) + 1);
			f = f->next;
		} while (f != faces);
	}
	std::fclose(file);
}
